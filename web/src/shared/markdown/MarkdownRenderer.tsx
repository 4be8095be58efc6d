import type { MouseEvent } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { openExternal } from '../../boot/bridge';
import { ArtifactChip } from './ArtifactChip';
import { CodeBlock, textOf } from './CodeBlock';
import { ARTIFACT_PREFIX, filterUrl } from './urlFilter';

// Links leave through the shell's opener: a webview must never open a window of its own.
function openLink(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  event.preventDefault();
  if (href && /^[a-z][a-z0-9+.-]*:/i.test(href)) openExternal(href);
}

const components: Components = {
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
  a: ({ href, children }) => {
    if (href && href.startsWith(ARTIFACT_PREFIX)) {
      return <ArtifactChip path={href.slice(ARTIFACT_PREFIX.length)} title={textOf(children)} />;
    }
    return (
      <a href={href} target="_blank" rel="noreferrer" onClick={(e) => openLink(e, href)}>
        {children}
      </a>
    );
  },
};

/** The markdown pipeline itself; pages reach it through MarkdownView, which loads it on first use. */
export function MarkdownRenderer({ text }: { text: string }) {
  return (
    <div className="md">
      <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={filterUrl} components={components}>
        {text ?? ''}
      </ReactMarkdown>
    </div>
  );
}
