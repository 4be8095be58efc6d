import { describe, expect, it } from 'vitest';
import { brandColors } from '../../src/shared/connectors/brandColor';
import { BRAND_ICONS, brandIconFor } from '../../src/shared/connectors/brandIcons';

describe('brand colours', () => {
  it.each([
    ['#fff', { brand: '#fff', soft: 'rgba(255, 255, 255, 0.12)', dark: false }],
    ['000000', { brand: '000000', soft: 'rgba(0, 0, 0, 0.12)', dark: true }],
    ['#000000', { brand: '#000000', soft: 'rgba(0, 0, 0, 0.12)', dark: true }],
    [' #4A154B ', { brand: '#4A154B', soft: 'rgba(74, 21, 75, 0.12)', dark: true }],
    ['red', { brand: 'red', soft: 'var(--line)', dark: false }],
    ['', { brand: '#6b7280', soft: 'rgba(107, 114, 128, 0.12)', dark: false }],
    [undefined, { brand: '#6b7280', soft: 'rgba(107, 114, 128, 0.12)', dark: false }],
  ])('%j', (colour, expected) => expect(brandColors(colour)).toEqual(expected));
});

describe('brand icons', () => {
  it('has the 41 keys', () => expect(Object.keys(BRAND_ICONS)).toHaveLength(41));

  it.each([
    ['slack', 'Slack'],
    [' github ', 'GitHub'],
    ['google_calendar', 'Google Calendar'],
    ['mcp', 'MCP'],
    ['constructor', 'Connector'],
    ['__proto__', 'Connector'],
    ['unknown', 'Connector'],
    [undefined, 'Connector'],
  ])('%j is labelled %s', (logo, label) => expect(brandIconFor(logo).label).toBe(label));
});
