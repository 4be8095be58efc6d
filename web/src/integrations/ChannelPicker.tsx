import { useEffect, useMemo, useState } from 'react';
import { getConnectors, getSlackChannels } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useOutsideClose } from '../shared/useOutsideClose';
import {
  liveQuery,
  mergeLive,
  recentMatches,
  slackAddress,
  slackWorkspaces,
  type LiveChannel,
  type RecentChannel,
  type SlackWorkspace,
} from './channelSuggestions';
import { Icon } from '../shared/icons/Icon';

interface Props {
  value: string;
  onChange: (value: string) => void;
  recent: RecentChannel[];
  onSubmit?: () => void;
  onName?: (address: string, name: string, workspace?: string) => void;
  searchDelayMs?: number;
}

export function ChannelPicker({ value, onChange, recent, onSubmit, onName, searchDelayMs = 250 }: Props) {
  const t = integrationsCatalog.useFeatureI18n();
  const [open, setOpen] = useState(false);
  const [focused, setFocused] = useState(false);
  const [names, setNames] = useState<Record<string, string>>({});
  const [workspaces, setWorkspaces] = useState<SlackWorkspace[] | null>(null);
  const [live, setLive] = useState<LiveChannel[][]>([]);
  const [searching, setSearching] = useState(false);

  useEffect(() => {
    if (!open || workspaces !== null) return;
    getConnectors().then(
      (list) => setWorkspaces(slackWorkspaces(list)),
      () => setWorkspaces([]),
    );
  }, [open, workspaces]);

  useEffect(() => {
    const q = liveQuery(value);
    setLive([]);
    if (!open || !workspaces?.length || q === null) return setSearching(false);
    let cancelled = false;
    setSearching(true);
    const timer = setTimeout(async () => {
      const several = workspaces.length > 1;
      const results = await Promise.all(
        workspaces.map((w) =>
          getSlackChannels(w.team, q).then(
            (answer) =>
              answer?.ok
                ? (answer.channels ?? []).map((c: any) => ({
                    address: slackAddress(w.team, c.id),
                    name: c.name,
                    workspace: several ? w.name : undefined,
                    isPrivate: c.is_private,
                    isMember: c.is_member,
                  }))
                : [],
            () => [],
          ),
        ),
      );
      if (cancelled) return;
      setLive(results);
      setSearching(false);
    }, searchDelayMs);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [value, open, workspaces, searchDelayMs]);

  const box = useOutsideClose<HTMLDivElement>(open, () => setOpen(false), { escape: false });

  const recentRows = recentMatches(recent, value);
  const liveRows = mergeLive(live, recentRows);
  const knownName = useMemo(() => {
    const fromLive = live.flat().find((c) => c.address === value)?.name;
    return names[value] ?? recent.find((r) => r.channel === value)?.name ?? fromLive;
  }, [names, recent, live, value]);

  const pick = (address: string, name: string | undefined, workspace?: string) => {
    onChange(address);
    if (name) setNames((n) => ({ ...n, [address]: name }));
    onName?.(address, name ?? address, workspace);
    setOpen(false);
    (document.activeElement as HTMLElement | null)?.blur();
  };

  const listOpen = open && (recentRows.length > 0 || liveRows.length > 0 || searching);
  return (
    <div className="channel-picker" ref={box}>
      <input
        className="channel-picker-input"
        value={!focused && knownName ? `#${knownName}` : value}
        title={value}
        placeholder={t('channels.placeholder')}
        onFocus={() => {
          setFocused(true);
          setOpen(true);
        }}
        onBlur={() => setFocused(false)}
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setOpen(false);
          if (e.key === 'Enter' && onSubmit) {
            e.preventDefault();
            setOpen(false);
            onSubmit();
          }
        }}
      />
      {listOpen && (
        <div className="channel-picker-list" role="listbox">
          {recentRows.map((r) => (
            <div
              key={r.channel}
              role="option"
              aria-selected={false}
              className="channel-option"
              onMouseDown={(e) => {
                e.preventDefault();
                pick(r.channel, r.name);
              }}
            >
              <span>#{r.name || r.channel}</span>
              {r.name && <small className="integrations-muted"> {r.channel}</small>}
              {r.last_text && (
                <small className="channel-last">
                  {r.last_from ? `${r.last_from}: ` : ''}
                  {r.last_text}
                </small>
              )}
            </div>
          ))}
          {searching && liveRows.length === 0 && <div className="integrations-muted">{t('channels.searching')}</div>}
          {liveRows.map((c) => (
            <div
              key={c.address}
              role="option"
              aria-selected={false}
              className="channel-option live"
              onMouseDown={(e) => {
                e.preventDefault();
                pick(c.address, c.name, c.workspace);
              }}
            >
              <span>
                {c.isPrivate ? <Icon name="lock" size={12} /> : '#'}
                {c.name}
              </span>
              {c.workspace && <small className="integrations-muted"> {c.workspace}</small>}
              {c.isMember === false && <small className="channel-last">{t('channels.inviteBot')}</small>}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
