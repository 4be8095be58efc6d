import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ConnectorBadge, ConnectorIcon } from '../../src/shared/connectors/ConnectorBadge';
import { Icon } from '../../src/shared/icons/Icon';
import { ICON_PATHS } from '../../src/shared/icons/paths';

afterEach(cleanup);

describe('ConnectorBadge and ConnectorIcon', () => {
  it('sets the colour properties and sizes the icon to 56 % of the badge', () => {
    const view = render(
      <ConnectorBadge connector={{ logo: 'slack', brand_color: '#4A154B', title: 'Slack' }} size={50} />,
    );
    const badge = view.container.querySelector('.connector-badge') as HTMLElement;
    expect(badge.style.getPropertyValue('--brand')).toBe('#4A154B');
    expect(badge.style.getPropertyValue('--brand-soft')).toBe('rgba(74, 21, 75, 0.12)');
    expect(badge.style.width).toBe('50px');
    const icon = badge.querySelector('svg.connector-icon')!;
    expect(icon.getAttribute('width')).toBe('28');
    expect(icon.hasAttribute('data-dark-mark')).toBe(true);
  });

  it.each([
    [{ logo: 'github', label: 'Work GitHub', title: 'GitHub app' }, undefined, 'Work GitHub'],
    [{ logo: 'github', title: 'GitHub app' }, undefined, 'GitHub app'],
    [{ logo: 'github' }, undefined, 'GitHub'],
    [{ logo: 'constructor' }, undefined, 'Connector'],
    [{ logo: 'github', label: 'x' }, 'Given', 'Given'],
  ])('names %j (title %s) %s', (connector, title, name) => {
    const view = render(<ConnectorIcon connector={connector} title={title} />);
    const svg = view.container.querySelector('svg')!;
    expect(svg.getAttribute('aria-label')).toBe(name);
    expect(svg.querySelector('title')!.textContent).toBe(name);
    expect(svg.getAttribute('width')).toBe('18');
  });

  it('leaves a light colour unmarked', () => {
    const view = render(<ConnectorIcon connector={{ logo: 'box', brand_color: '#fff' }} />);
    expect(view.container.querySelector('svg')!.hasAttribute('data-dark-mark')).toBe(false);
  });
});

describe('Icon', () => {
  it('draws every icon the page names', () => {
    const sources = import.meta.glob<string>('../../src/**/*.tsx', { eager: true, query: '?raw', import: 'default' });
    const named = new Set(
      Object.values(sources).flatMap((text) => [...text.matchAll(/<Icon name="([A-Za-z]+)"/g)].map((m) => m[1])),
    );
    expect(named.size).toBeGreaterThan(20);
    expect([...named].filter((name) => !Object.hasOwn(ICON_PATHS, name))).toEqual([]);
  });

  it('knows the 51 names and draws nothing for others', () => {
    expect(Object.keys(ICON_PATHS)).toHaveLength(51);
    const known = render(<Icon name="folder" size={20} />);
    const svg = known.container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('20');
    expect(svg.getAttribute('stroke-width')).toBe('1.7');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(render(<Icon name="nope" />).container.innerHTML).toBe('');
    expect(render(<Icon name="toString" />).container.innerHTML).toBe('');
  });
});
