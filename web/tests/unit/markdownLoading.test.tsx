// The markdown pipeline arrives apart from the first screen; the text stands in until it does.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const RENDERER = '../../src/shared/markdown/MarkdownRenderer';

afterEach(() => {
  cleanup();
  vi.doUnmock(RENDERER);
});

async function freshView() {
  vi.resetModules();
  return import('../../src/shared/markdown/MarkdownView');
}

describe('MarkdownView on demand', () => {
  it('shows the plain text, wrapped as written, until the pipeline is here, then the rendered markdown', async () => {
    const { MarkdownView } = await freshView();
    const { container } = render(<MarkdownView text={'**bold** move\n\n| a |\n|---|\n| 1 |'} />);
    const plain = container.querySelector('.md-plain');
    expect(plain?.textContent).toBe('**bold** move\n\n| a |\n|---|\n| 1 |');

    expect((await screen.findByText('bold')).tagName).toBe('STRONG');
    expect(container.querySelector('.md-plain')).toBeNull();
    expect(container.querySelector('.md table')).not.toBeNull();
  });

  it('keeps the text readable when the pipeline cannot be fetched, and fetches it again for the next view', async () => {
    vi.doMock(RENDERER, () => {
      throw new TypeError('Failed to fetch dynamically imported module');
    });
    const { MarkdownView, loadMarkdown } = await freshView();
    const first = render(<MarkdownView text="**kept**" />);
    await expect(loadMarkdown()).rejects.toBeInstanceOf(Error);
    expect(first.container.querySelector('.md-plain')?.textContent).toBe('**kept**');
    first.unmount();

    vi.doUnmock(RENDERER);
    render(<MarkdownView text="**back**" />);
    expect((await screen.findByText('back')).tagName).toBe('STRONG');
  });
});
