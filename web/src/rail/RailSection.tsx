import type { ReactNode } from 'react';

export function RailSection({
  title,
  open,
  onToggle,
  actions,
  children,
}: {
  title: string;
  open: boolean;
  onToggle: () => void;
  actions?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="rail-section">
      <div className="rail-section-head">
        <button type="button" className="rail-section-toggle" aria-expanded={open} onClick={onToggle}>
          <span className={open ? 'chevron open' : 'chevron'}>›</span> {title}
        </button>
        {actions}
      </div>
      {open && children}
    </section>
  );
}
