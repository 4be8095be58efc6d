import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownView } from '../../src/shared/markdown/MarkdownView';
import { filterUrl } from '../../src/shared/markdown/urlFilter';

afterEach(() => {
  cleanup();
  delete window.hostBridge;
});

describe('filterUrl', () => {
  it.each([
    ['artifact:out/report.pdf', 'artifact:out/report.pdf'],
    ['https://example.com', 'https://example.com'],
    ['HTTP://example.com', 'HTTP://example.com'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['xmpp:a@b', 'xmpp:a@b'],
    ['javascript:alert(1)', ''],
    ['JavaScript:alert(1)', ''],
    ['data:text/html,x', ''],
    ['vbscript:x', ''],
    ['docs/a:b', 'docs/a:b'],
    ['?q=a:b', '?q=a:b'],
    ['#top:1', '#top:1'],
    ['relative/path', 'relative/path'],
  ])('%s', (target, expected) => expect(filterUrl(target)).toBe(expected));
});

describe('MarkdownView', () => {
  it('draws artifact links as chips that announce the path', () => {
    const seen = vi.fn();
    window.addEventListener('vyx-open-artifact', seen);
    const view = render(
      <MarkdownView text="See [report](artifact:out/report.pdf) and [report.pdf](artifact:out/report.pdf)" />,
    );
    const chips = view.container.querySelectorAll('button.artifact-chip');
    expect(chips).toHaveLength(2);
    expect(chips[0].textContent).toBe('reportreport.pdfOpen ›');
    expect(chips[1].textContent).toBe('report.pdfOpen ›');
    expect(chips[0].getAttribute('title')).toBe('out/report.pdf');
    fireEvent.click(chips[0]);
    window.removeEventListener('vyx-open-artifact', seen);
    expect((seen.mock.calls[0][0] as CustomEvent).detail).toEqual({ path: 'out/report.pdf' });
  });

  it('empties unsafe targets, never renders raw HTML, and renders GFM', () => {
    const view = render(
      <MarkdownView text={'[x](javascript:alert(1))\n\n<b>raw</b>\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~'} />,
    );
    const link = view.container.querySelector('a')!;
    expect(link.getAttribute('href') ?? '').toBe('');
    expect(view.container.querySelector('b')).toBeNull();
    expect(view.container.querySelector('table')).not.toBeNull();
    expect(view.container.querySelector('del')).not.toBeNull();
    expect(view.container.firstElementChild!.className).toBe('md');
  });

  it('opens external links through the shell, never as a window of the page', async () => {
    const invoke = vi.fn(async () => null);
    window.hostBridge = { core: { invoke } };
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const view = render(<MarkdownView text="[site](https://example.com/a)" />);
    const link = view.container.querySelector('a')!;
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noreferrer');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(invoke).toHaveBeenCalledWith('open_external_url', { url: 'https://example.com/a' });
    expect(open).not.toHaveBeenCalled();
  });
});

describe('code in markdown', () => {
  it('draws a fenced block with its language and copies exactly its code', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    try {
      const { container } = render(
        <MarkdownView text={'Run this:\n\n```ts\nconst a = `x`;\nexport { a };\n```\n\nand `npm test` after.'} />,
      );
      const block = container.querySelector('.code-block')!;
      expect(block.querySelector('.code-language')!.textContent).toBe('ts');
      expect(block.querySelector('pre code')!.textContent).toBe('const a = `x`;\nexport { a };\n');
      fireEvent.click(block.querySelector('.code-copy')!);
      expect(writeText).toHaveBeenCalledWith('const a = `x`;\nexport { a };');
      await vi.waitFor(() => expect(block.querySelector('.code-copy')!.textContent).toBe('Copied'));
      vi.advanceTimersByTime(1200);
      await vi.waitFor(() => expect(block.querySelector('.code-copy')!.textContent).toBe(''));
      // Inline code stays in its sentence, without a block of its own.
      const inline = [...container.querySelectorAll('p code')].map((e) => e.textContent);
      expect(inline).toEqual(['npm test']);
      expect(container.querySelectorAll('.code-block')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('draws a block without a language with an empty label', () => {
    const { container } = render(<MarkdownView text={'```\nplain\n```'} />);
    expect(container.querySelector('.code-language')!.textContent).toBe('');
    expect(container.querySelector('.code-block')!.getAttribute('data-language')).toBeNull();
  });
});
