import { beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in pdf.js whose pages finish only when the test lets them.
const pending: Array<() => void> = [];
const fakePdf = {
  GlobalWorkerOptions: { workerSrc: '' },
  getDocument: () => ({
    promise: Promise.resolve({
      numPages: 3,
      getPage: async () => ({
        getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 150 * scale }),
        render: () => ({ promise: new Promise<void>((resolve) => pending.push(resolve)) }),
        cleanup: () => undefined,
      }),
    }),
    destroy: async () => undefined,
  }),
};
vi.mock('../../src/viewer/pdf/loadPdfJs', () => ({ loadPdfJs: async () => fakePdf }));
HTMLCanvasElement.prototype.getContext = (() => ({})) as any;

const { renderPdf } = await import('../../src/viewer/pdf/renderPdf');

const flush = () => new Promise((r) => setTimeout(r, 0));
async function finishNextPage() {
  for (let i = 0; i < 20 && pending.length === 0; i++) await flush();
  pending.shift()!();
  await flush();
}

describe('renderPdf', () => {
  beforeEach(() => {
    pending.length = 0;
  });

  it('appends every page in order at the container width', async () => {
    const box = document.createElement('div');
    const done = renderPdf('data:application/pdf;base64,JVBERg==', box, () => false);
    for (let i = 0; i < 3; i++) await finishNextPage();
    await done;
    const pages = box.querySelectorAll('canvas');
    expect(pages).toHaveLength(3);
    // jsdom reports width 0: the fallback 640 over the page's 100 gives scale 6.4.
    expect(pages[0].width).toBe(640);
    expect(pages[0].height).toBe(960);
  });

  it('stops before appending further pages once replaced', async () => {
    const box = document.createElement('div');
    let stopped = false;
    const done = renderPdf('data:application/pdf;base64,JVBERg==', box, () => stopped);
    await finishNextPage();
    stopped = true;
    await finishNextPage();
    await done;
    expect(box.querySelectorAll('canvas')).toHaveLength(1);
  });
});
