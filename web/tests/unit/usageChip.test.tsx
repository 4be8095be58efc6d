import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { UsageChip } from '../../src/composer/usage/UsageChip';

afterEach(cleanup);

const usage = {
  byModel: {
    'openai:gpt-5.6-sol': { model: 'openai:gpt-5.6-sol', input: 1000, output: 500, cache_read: 3000, cache_write: 0 },
    unknown: { model: null, input: 200, output: 100, cache_read: 0, cache_write: 0 },
  },
  context: 40000,
};
const chip = () => screen.getByRole('button', { name: 'Token usage' });
const panelRows = (container: HTMLElement) =>
  [...container.querySelectorAll('.usage-row')].map((r) => [...r.children].map((c) => c.textContent).join(' = '));

describe('UsageChip', () => {
  it('is absent without tokens', () => {
    const { container } = render(
      <UsageChip usage={{ byModel: {}, context: 0 }} contextBar model="m" modelLabels={{}} />,
    );
    expect(container.innerHTML).toBe('');
  });

  it('shows the total and, opened, the context and the per-model rows', () => {
    const { container } = render(
      <UsageChip
        usage={usage}
        contextWindow={400000}
        contextBar={false}
        model="openai:gpt-5.6-sol"
        modelLabels={{ 'openai:gpt-5.6-sol': 'GPT-5.6 Sol' }}
      />,
    );
    expect(chip().textContent).toBe('4.8k');
    expect(chip().getAttribute('title')).toBe('Token usage this session: 4.8k');
    fireEvent.click(chip());
    expect(screen.getByText('40k of 400k · 10%')).toBeTruthy();
    expect([...container.querySelectorAll('.usage-model-name')].map((n) => n.textContent)).toEqual([
      'GPT-5.6 Sol',
      'Unknown model',
    ]);
    expect(panelRows(container)).toEqual([
      'Uncached input = 1k',
      'Cache reads = 3k',
      'Cache writes = 0',
      'Total input = 4k',
      'Output = 500',
      'Input = 200',
      'Output = 100',
      'Total = 4.8k tokens',
    ]);
    expect(screen.queryByText('Context meter unavailable for custom models.')).toBeNull();
  });

  it('draws the context bar when asked, and explains a custom model without a window', () => {
    const { rerender } = render(
      <UsageChip usage={usage} contextWindow={400000} contextBar model="x" modelLabels={{}} />,
    );
    expect(chip().getAttribute('title')).toBe('Context window 10% full · 4.8k tokens this session');
    expect((chip().querySelector('.usage-bar > span') as HTMLElement).style.width).toBe('10%');
    rerender(<UsageChip usage={usage} contextBar model="custom:thing" modelLabels={{}} />);
    fireEvent.click(chip());
    expect(screen.getByText('In context now: 40k tokens')).toBeTruthy();
    expect(screen.getByText('Context meter unavailable for custom models.')).toBeTruthy();
  });
});
