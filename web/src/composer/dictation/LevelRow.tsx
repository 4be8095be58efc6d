import { barHeights, clockText } from './dictationText';

export function LevelRow({ levels, elapsed }: { levels: number[]; elapsed: number }) {
  return (
    <span className="level-row" data-testid="level-row">
      <span className="level-line" />
      {barHeights(levels).map((height, i) => (
        <span key={i} className="level-bar" style={{ height }} />
      ))}
      <span className="level-clock">{clockText(elapsed)}</span>
    </span>
  );
}
