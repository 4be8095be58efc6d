import { useEffect, useState, type ComponentType } from 'react';
import './markdown.css';

type Renderer = ComponentType<{ text: string }>;

let renderer: Renderer | null = null;
let pending: Promise<Renderer> | null = null;

/**
 * Fetches the markdown pipeline (the largest library of the page) apart from the first screen.
 * A failed fetch is forgotten, so the next view that needs it tries again.
 */
export function loadMarkdown(): Promise<Renderer> {
  if (renderer) return Promise.resolve(renderer);
  pending ??= import('./MarkdownRenderer')
    .then((m) => (renderer = m.MarkdownRenderer))
    .catch((error) => {
      pending = null;
      throw error;
    });
  return pending;
}

/** Markdown text; until the pipeline is here the text itself stands in, wrapped as it will be. */
export function MarkdownView({ text }: { text: string }) {
  const [, setArrived] = useState(0);
  useEffect(() => {
    if (renderer) return;
    let live = true;
    loadMarkdown().then(
      () => live && setArrived((n) => n + 1),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  if (renderer) {
    const Render = renderer;
    return <Render text={text} />;
  }
  return <div className="md md-plain">{text ?? ''}</div>;
}
