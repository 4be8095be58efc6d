// No "allow-same-origin": agent-written pages get an opaque origin, so they cannot reach the
// page's storage, its token or the shell's commands.
export const HTML_SANDBOX = 'allow-scripts';

export function HtmlFrame({ html, title }: { html: string; title: string }) {
  return <iframe className="artifact-frame" title={title} sandbox={HTML_SANDBOX} srcDoc={html} />;
}
