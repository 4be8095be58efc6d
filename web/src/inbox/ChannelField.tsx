import { useId } from 'react';
import type { RecentChannel } from './inboxModel';

/** An address field that suggests the recent channels. */
export function ChannelField({
  value,
  recents,
  onChange,
}: {
  value: string;
  recents: RecentChannel[];
  onChange: (v: string) => void;
}) {
  const list = useId();
  return (
    <>
      <input
        className="channel-field"
        list={list}
        value={value}
        placeholder="C0123…"
        onChange={(e) => onChange(e.target.value)}
      />
      <datalist id={list}>
        {recents.map((r) => (
          <option key={r.channel} value={r.channel}>
            {r.name ? `#${r.name}` : r.channel}
          </option>
        ))}
      </datalist>
    </>
  );
}
