import type { CSSProperties } from 'react';
import { brandColors } from './brandColor';
import { brandIconFor } from './brandIcons';

export interface ConnectorLike {
  logo?: string;
  brand_color?: string;
  title?: string;
  label?: string;
}

interface Props {
  connector: ConnectorLike;
  size?: number;
  title?: string;
  className?: string;
}

function colourStyle(connector: ConnectorLike): { style: Record<string, string>; dark: boolean } {
  const { brand, soft, dark } = brandColors(connector.brand_color);
  return { style: { '--brand': brand, '--brand-soft': soft, color: brand }, dark };
}

export function ConnectorIcon({ connector, size = 18, title, className }: Props) {
  const icon = brandIconFor(connector.logo);
  const name = title || connector.label || connector.title || icon.label;
  const { style, dark } = colourStyle(connector);
  return (
    <svg
      className={className ?? 'connector-glyph'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      role="img"
      aria-label={name}
      data-dark-mark={dark ? '' : undefined}
      style={style as CSSProperties}
    >
      <title>{name}</title>
      {icon.glyph}
    </svg>
  );
}

export function ConnectorBadge({ connector, size = 32, title }: Props) {
  const { style } = colourStyle(connector);
  return (
    <span
      className="connector-badge"
      style={{
        ...(style as CSSProperties),
        width: size,
        height: size,
        borderRadius: 9,
        background: 'var(--brand-soft)',
      }}
    >
      <ConnectorIcon connector={connector} size={Math.round(size * 0.56)} title={title} className="connector-icon" />
    </span>
  );
}
