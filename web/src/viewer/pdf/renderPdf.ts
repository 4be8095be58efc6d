import { base64Bytes, dataUrlPayload } from '../artifactFormat';
import { loadPdfJs } from './loadPdfJs';

const FALLBACK_WIDTH = 640;

/** Draws every page in order into `container`; stops before the next append once `stopped()`. */
export async function renderPdf(dataUrl: string, container: HTMLElement, stopped: () => boolean): Promise<void> {
  const pdfjs = await loadPdfJs();
  // Agent-made files are untrusted: no code is compiled from font data inside the page.
  const task = pdfjs.getDocument({ data: base64Bytes(dataUrlPayload(dataUrl)), isEvalSupported: false });
  const doc = await task.promise;
  try {
    for (let number = 1; number <= doc.numPages; number++) {
      if (stopped()) return;
      const page = await doc.getPage(number);
      const width = page.getViewport({ scale: 1 }).width;
      const scale = ((container.clientWidth || FALLBACK_WIDTH) / width) * (window.devicePixelRatio || 1);
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement('canvas');
      canvas.className = 'pdf-page';
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await page.render({ canvasContext: canvas.getContext('2d')!, viewport }).promise;
      page.cleanup();
      if (stopped()) return;
      container.append(canvas);
    }
  } finally {
    void task.destroy();
  }
}
