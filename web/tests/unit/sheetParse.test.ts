import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseSheet } from '../../src/viewer/sheet/parseSheet';

// A stand-in Worker: records what it is sent and lets the test answer or fail.
class FakeWorker {
  static last: FakeWorker;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: { message: string; preventDefault: () => void }) => void) | null = null;
  sent: unknown[] = [];
  terminated = false;
  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    FakeWorker.last = this;
  }
  postMessage(message: unknown) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const start = (limitMs = 1000) => {
  vi.stubGlobal('Worker', FakeWorker);
  const abort = new AbortController();
  const parsed = parseSheet('data:application/vnd.ms-excel;base64,QUJD', abort.signal, limitMs);
  return { parsed, abort, worker: FakeWorker.last };
};

describe('parseSheet', () => {
  it('sends the base64 part to a module worker and ends it after the answer', async () => {
    const { parsed, worker } = start();
    expect(worker.options).toMatchObject({ type: 'module' });
    expect(worker.sent).toEqual([{ base64: 'QUJD' }]);
    worker.onmessage!({ data: { ok: true, sheets: [{ name: 'S', rows: [['a']] }] } });
    await expect(parsed).resolves.toEqual([{ name: 'S', rows: [['a']] }]);
    expect(worker.terminated).toBe(true);
  });

  it.each([
    [
      'the parser fails',
      (w: FakeWorker) => w.onmessage!({ data: { ok: false, error: 'Unsupported ZIP encryption' } }),
      'Unsupported ZIP encryption',
    ],
    [
      'the worker fails to run',
      (w: FakeWorker) => w.onerror!({ message: 'boom', preventDefault: () => undefined }),
      'boom',
    ],
  ])('rejects when %s and ends the worker', async (_name, fail, message) => {
    const { parsed, worker } = start();
    fail(worker);
    await expect(parsed).rejects.toThrow(message);
    expect(worker.terminated).toBe(true);
  });

  it('ends a worker that never answers after the time limit', async () => {
    vi.useFakeTimers();
    const { parsed, worker } = start(500);
    const settled = expect(parsed).rejects.toThrow('timed out');
    vi.advanceTimersByTime(500);
    await settled;
    expect(worker.terminated).toBe(true);
  });

  it('ends the worker when the preview goes away', async () => {
    const { parsed, abort, worker } = start();
    abort.abort();
    await expect(parsed).rejects.toThrow('aborted');
    expect(worker.terminated).toBe(true);
  });
});
