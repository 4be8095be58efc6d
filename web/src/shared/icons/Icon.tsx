import { ICON_PATHS } from './paths';

export function Icon({ name, size = 16, className }: { name: string; size?: number; className?: string }) {
  if (!Object.prototype.hasOwnProperty.call(ICON_PATHS, name)) return null;
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      data-icon={name}
    >
      {ICON_PATHS[name]}
    </svg>
  );
}
