export const DEFAULT_BRAND_COLOR = '#6b7280';

const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

function channels(color: string): [number, number, number] | null {
  const match = HEX.exec(color);
  if (!match) return null;
  const hex = match[1].length === 3 ? match[1].replace(/./g, (c) => c + c) : match[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

export interface BrandColors {
  brand: string;
  soft: string;
  dark: boolean;
}

export function brandColors(brandColor: unknown): BrandColors {
  const given = typeof brandColor === 'string' ? brandColor.trim() : '';
  const brand = given || DEFAULT_BRAND_COLOR;
  const rgb = channels(brand);
  if (!rgb) return { brand, soft: 'var(--line)', dark: false };
  const [r, g, b] = rgb;
  const luminance = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  return { brand, soft: `rgba(${r}, ${g}, ${b}, 0.12)`, dark: luminance < 0.25 };
}
