// The window's first screen: the last window's picture drawn before the agent server has answered
// anything, then replaced by what the server says; a picture that cannot be trusted starts a fresh
// page. The server is a fetch whose answers the test gives by hand, path by path.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/app/App';
import { parseScreenCache, SCREEN_CACHE_KEY, SCREEN_CACHE_VERSION } from '../../src/app/screenCache';
import { preloadConversation } from '../../src/shell/lazyConversation';
import { installFakeSocket, type FakeSocket } from './fakeSocket';

interface Held {
  path: string;
  resolve: (response: Response) => void;
}

let held: Held[] = [];
let asked: string[] = [];
let Sockets: typeof FakeSocket;

// The conversation's parts come in a file of their own, which the start-up waits for: loaded once
// here, so that no test waits on the module loader.
beforeAll(() => preloadConversation());

beforeEach(() => {
  held = [];
  asked = [];
  Sockets = installFakeSocket();
  vi.stubGlobal('fetch', (url: string) => {
    const path = new URL(url).pathname;
    asked.push(path);
    return new Promise<Response>((resolve) => held.push({ path, resolve }));
  });
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

/** Answers every request held for these paths, now and as they come, until the test ends. */
async function serve(answers: Record<string, unknown>) {
  for (let round = 0; round < 20; round++) {
    const ready = held.filter((h) => h.path in answers);
    if (ready.length === 0) return;
    held = held.filter((h) => !(h.path in answers));
    await act(async () => {
      for (const h of ready) h.resolve(new Response(JSON.stringify(answers[h.path]), { status: 200 }));
    });
  }
}

const session = (id: string, title: string, updated: string, extra = {}) => ({
  session_id: id,
  title,
  agent: 'fennim',
  workspace: '',
  updated_at: updated,
  ...extra,
});

function storePicture(value: unknown) {
  window.localStorage.setItem(SCREEN_CACHE_KEY, typeof value === 'string' ? value : JSON.stringify(value));
}

const PICTURE = {
  version: SCREEN_CACHE_VERSION,
  sessions: [
    session('s-keep', 'Weekly plan', '2026-12-01T10:00:00Z', { pinned: true }),
    session('s-stale', 'Deleted meanwhile', '2026-11-20T10:00:00Z'),
    session('s-open', 'The open one', '2026-12-02T10:00:00Z'),
  ],
  open: { agent: 'fennim', sessionId: 's-open', workspace: null },
  sidebar: { layout: 'flat', peek: null, personas: null, automations: [] },
};

const rows = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>('[data-session-id]')].map((row) => row.dataset.sessionId);
const title = (root: HTMLElement) => root.querySelector('[data-testid="session-title"]')?.textContent;
const screen = (root: HTMLElement) => root.querySelector('.app')?.getAttribute('data-testid');

describe('the first screen before the agent server answers', () => {
  it('draws the last window at once, then the server’s list and conversation in its place', async () => {
    storePicture(PICTURE);
    const view = render(<App />);
    const root = view.container;

    // Nothing answered yet: the picture, faded and out of reach.
    expect(held.length).toBeGreaterThan(0);
    expect(rows(root)).toEqual(['s-keep', 's-open', 's-stale']);
    expect(title(root)).toBe('The open one');
    expect(screen(root)).toBe('starting-screen');
    expect(root.querySelector('.app')?.hasAttribute('inert')).toBe(true);
    expect(root.querySelector('[data-testid="splash"]')?.textContent).toBe('Starting Tenvora…');
    // The pictured conversation is never asked for nor connected to.
    expect(asked.filter((p) => p.includes('s-open'))).toEqual([]);
    expect(Sockets.all.filter((s) => s.url.includes('/ws/session/'))).toEqual([]);

    // The server's list: one kept and renamed, one gone, one new; the open conversation gone too.
    const listed = [
      session('s-keep', 'Weekly plan, revised', '2026-12-01T10:00:00Z', { pinned: true }),
      session('s-new', 'Started on the phone', '2026-12-05T10:00:00Z'),
    ];
    await serve({ '/v1/sessions': { sessions: listed } });
    expect(rows(root)).toEqual(['s-keep', 's-new']);
    expect(root.querySelector('[data-session-id="s-keep"]')?.textContent).toContain('Weekly plan, revised');
    expect(screen(root)).toBe('starting-screen');

    await serve({
      '/v1/health': { model: 'gpt-5.6-sol' },
      '/v1/personas': { personas: [] },
      '/v1/settings': {},
      '/v1/workspaces/recent': { workspaces: [] },
      '/v1/sessions/s-new/messages': { messages: [] },
      '/v1/sessions': { sessions: listed },
    });
    // Booting ends once the conversation's parts are here too; its socket opens then.
    const socket = await act(() =>
      vi.waitFor(() => {
        const found = Sockets.all.find((s) => s.url.includes('/ws/session/s-new'));
        expect(found).toBeDefined();
        return found!;
      }),
    );
    await act(async () => socket.open());

    expect(screen(root)).toBe('first-screen');
    expect(root.querySelector('.app')?.hasAttribute('inert')).toBe(false);
    expect(title(root)).toBe('Started on the phone');
    expect(root.querySelector('[data-testid="splash"]')).toBeNull();
    expect(asked.filter((p) => p.includes('s-open') || p.includes('s-stale'))).toEqual([]);
    // What the server said is the next start's picture.
    const next = parseScreenCache(window.localStorage.getItem(SCREEN_CACHE_KEY));
    expect(next?.sessions.map((s) => s.session_id)).toEqual(['s-keep', 's-new']);
    expect(next?.open).toEqual({ agent: 'fennim', sessionId: 's-new', workspace: null });
  });

  it('draws an empty window at once on a first start, without waiting for any answer', () => {
    const view = render(<App />);
    const root = view.container;
    expect(held.length).toBeGreaterThan(0);
    expect(asked).not.toContain('/v1/sessions/');
    expect(root.querySelector('[data-testid="sidebar"]')).not.toBeNull();
    expect(root.querySelector('[data-testid="composer"]')).not.toBeNull();
    expect(rows(root)).toEqual([]);
    expect(title(root)).toBe('New session');
    expect(root.querySelector('[data-testid="splash"]')?.textContent).toBe('Starting Tenvora…');
  });

  it.each([
    ['text that is not JSON', '{"version": 1, "sessions": ['],
    ['a picture of another version', { ...PICTURE, version: SCREEN_CACHE_VERSION + 1 }],
    ['a picture without a version', { ...PICTURE, version: undefined }],
    ['a summary without its id', { ...PICTURE, sessions: [{ title: 'No id' }, ...PICTURE.sessions] }],
    ['a title of the wrong type', { ...PICTURE, sessions: [session('s-x', 7 as never, '2026-12-01')] }],
    ['an open conversation without an agent', { ...PICTURE, open: { sessionId: 's-open', workspace: null } }],
    ['an unknown layout', { ...PICTURE, sidebar: { ...PICTURE.sidebar, layout: 'tiles' } }],
    ['a list where the picture should be', [PICTURE]],
  ])('starts as a fresh page from %s', (_name, stored) => {
    storePicture(stored);
    expect(parseScreenCache(window.localStorage.getItem(SCREEN_CACHE_KEY))).toBeNull();
    const view = render(<App />);
    expect(rows(view.container)).toEqual([]);
    expect(title(view.container)).toBe('New session');
    expect(view.container.querySelector('[data-testid="splash"]')?.textContent).toBe('Starting Tenvora…');
  });

  it('leaves nothing of the picture when the server never answers', async () => {
    vi.useFakeTimers();
    try {
      storePicture(PICTURE);
      const view = render(<App />);
      // Every request fails: the server is not there.
      const refuse = async () => {
        const now = held;
        held = [];
        await act(async () => {
          for (const h of now) h.resolve(new Response('not there', { status: 502 }));
        });
      };
      for (let attempt = 0; attempt < 41; attempt++) {
        await refuse();
        await act(async () => void vi.advanceTimersByTime(500));
      }
      // Given up, with the list's refresh not yet answered: the app shows, without the picture.
      expect(held.map((h) => h.path)).toContain('/v1/sessions');
      expect(screen(view.container)).toBe('first-screen');
      expect(rows(view.container)).toEqual([]);
      expect(title(view.container)).toBe('New session');
      // The conversation it opens is a new one, not the pictured one.
      const opened = Sockets.all.filter((s) => s.url.includes('/ws/session/'));
      expect(opened).toHaveLength(1);
      expect(opened[0].url).not.toContain('s-open');
    } finally {
      vi.useRealTimers();
    }
  });
});
