import type { DescriptionLine } from './describeTool';

export function DescriptionText({ line }: { line: DescriptionLine }) {
  return (
    <>
      {line.pre && <span className="muted">{line.pre}</span>}
      {line.obj && <strong> {line.obj}</strong>}
      {line.post && <span className="muted">{line.post}</span>}
    </>
  );
}
