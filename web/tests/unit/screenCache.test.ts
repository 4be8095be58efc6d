import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CACHED_SESSIONS_MAX,
  readScreenCache,
  rememberScreen,
  SCREEN_CACHE_KEY,
  SCREEN_CACHE_VERSION,
} from '../../src/app/screenCache';

afterEach(() => window.localStorage.clear());

const summary = (id: string, day: number) => ({
  session_id: id,
  title: `t-${id}`,
  updated_at: new Date(Date.UTC(2026, 0, 1) + day * 86_400_000).toISOString(),
});

describe('the picture of the last window', () => {
  it('keeps the parts it is not given and reads back what it wrote', () => {
    const open = { agent: 'code', sessionId: 's1', workspace: '/src' };
    rememberScreen({ sessions: [summary('s1', 1)], open });
    const automations = [{ id: 'a', title: 'Brief', schedule: 'daily', unseen_runs: 2, unseen_failed: true }];
    rememberScreen({
      sidebar: { layout: 'grouped', peek: 7, personas: [{ id: 'code', family: 'code' }], automations },
    });
    expect(readScreenCache()).toEqual({
      sessions: [summary('s1', 1)],
      open,
      sidebar: { layout: 'grouped', peek: 7, personas: [{ id: 'code', family: 'code' }], automations },
    });
    expect(JSON.parse(window.localStorage.getItem(SCREEN_CACHE_KEY)!).version).toBe(SCREEN_CACHE_VERSION);
  });

  it('leaves out internal conversations and summaries it could not read back', () => {
    rememberScreen({
      sessions: [summary('__run__x', 5), summary('s1', 1), { title: 'no id' } as never, summary('s2', 2)],
    });
    expect(readScreenCache()?.sessions.map((s) => s.session_id)).toEqual(['s1', 's2']);
  });

  it('keeps the newest conversations of a long list, in the order the server gave', () => {
    const days = Array.from({ length: CACHED_SESSIONS_MAX + 3 }, (_, i) => (i * 11) % (CACHED_SESSIONS_MAX + 3));
    const list = days.map((day) => summary(`s${day}`, day));
    rememberScreen({ sessions: list });
    const kept = readScreenCache()!.sessions;
    expect(kept).toHaveLength(CACHED_SESSIONS_MAX);
    expect(kept.map((s) => s.session_id)).toEqual(
      list.filter((s) => Number(s.session_id.slice(1)) >= 3).map((s) => s.session_id),
    );
  });

  it('writes nothing when the picture has not changed', () => {
    rememberScreen({ sessions: [summary('s1', 1)] });
    const write = vi.spyOn(Storage.prototype, 'setItem');
    rememberScreen({ sessions: [summary('s1', 1)] });
    expect(write).not.toHaveBeenCalled();
    rememberScreen({ sessions: [summary('s1', 2)] });
    expect(write).toHaveBeenCalledTimes(1);
  });

  it('stores no open conversation that has no id', () => {
    rememberScreen({ open: { agent: 'fennim', sessionId: '', workspace: null } });
    expect(readScreenCache()?.open).toBeNull();
  });
});
