import { useEffect, useState } from 'react';

// English-only walkthrough of how Slack mentions reach this computer.
export const HOW_IT_WORKS_KEY = 'vyx.slack.howitworks.collapsed';
export const SCENE_MS = 8000;

const TABS = [
  {
    label: 'Mention → session',
    caption:
      "Mention @Tenvora in any channel it's invited to — a session opens here, and the answer lands back in Slack as a thread.",
  },
  {
    label: 'Threads stay connected',
    caption:
      'Mention it again inside the thread — the conversation continues in the same session, context intact. The thread is the session.',
  },
  {
    label: 'Allow teammates',
    caption: "Teammates aren't auto-trusted: their first mention waits for your OK, then they're on the People list.",
  },
];

export function readCollapsed(storage: Pick<Storage, 'getItem'> | null = globalThis.localStorage ?? null): boolean {
  try {
    return storage?.getItem(HOW_IT_WORKS_KEY) === '1';
  } catch {
    return false;
  }
}

/** The tab after one scene: advance until the last, or stay on a tab the user chose. */
export const nextTab = (tab: number, chosen: boolean) => (chosen ? tab : Math.min(tab + 1, TABS.length - 1));

interface Workspace {
  account?: string;
  allowed_users?: string[];
  installer_user_id?: string;
  installer_name?: string;
}

export function HowItWorksPanel({ workspaces, sceneMs = SCENE_MS }: { workspaces: Workspace[]; sceneMs?: number }) {
  const [collapsed, setCollapsed] = useState(() => readCollapsed());
  const [tab, setTab] = useState(0);
  const [chosen, setChosen] = useState(false);
  const [replay, setReplay] = useState(0);

  useEffect(() => {
    if (collapsed) return;
    const timer = setInterval(() => {
      setTab((current) => nextTab(current, chosen));
      setReplay((r) => r + 1);
    }, sceneMs);
    return () => clearInterval(timer);
  }, [collapsed, chosen, sceneMs]);

  const toggle = () => {
    const next = !collapsed;
    setCollapsed(next);
    try {
      localStorage.setItem(HOW_IT_WORKS_KEY, next ? '1' : '0');
    } catch {
      // Storage may be unavailable; the panel still toggles for this visit.
    }
  };
  const listed = workspaces.find((w) => w.installer_user_id && (w.allowed_users ?? []).includes(w.installer_user_id));
  const named = listed ?? workspaces[0];
  const viewer = (named?.installer_name || 'You').split(/\s+/)[0];

  return (
    <section className="how-it-works" data-testid="how-it-works" data-tab={tab} data-replay={replay}>
      <header>
        <strong>Getting started with Slack &amp; Tenvora</strong>
        <button
          type="button"
          className="link-button"
          title={collapsed ? 'Show how mentions work' : 'Collapse — reopen anytime'}
          onClick={toggle}
        >
          {collapsed ? 'How it works' : 'Hide'}
        </button>
      </header>
      <p>
        ✓ {named?.account || 'Workspace'} connected
        {listed ? " — you're on the People list, so your mentions get through." : " — here's how mentions reach you."}
      </p>
      {!collapsed && (
        <>
          <div className="how-tabs" role="tablist">
            {TABS.map((item, i) => (
              <button
                key={item.label}
                type="button"
                role="tab"
                aria-selected={tab === i}
                onClick={() => {
                  setTab(i);
                  setChosen(true);
                  setReplay((r) => r + 1);
                }}
              >
                {item.label}
                <span
                  className="how-progress"
                  style={{ animationDuration: `${sceneMs}ms` }}
                  key={tab === i ? replay : -1}
                />
              </button>
            ))}
          </div>
          <div className="how-scene" key={replay}>
            <div className="how-slack">
              <small>Lumina Labs · #launch</small>
              <p>
                <span className="initials">{viewer[0]}</span> Hi {viewer} — @Tenvora can you draft the launch notes?
              </p>
              {tab >= 1 && (
                <p className="how-thread">↳ Tenvora: Draft is ready. ↳ {viewer}: shorten it? ↳ Tenvora: Done.</p>
              )}
              {tab === 2 && <p className="how-waiting">Teammate mention waiting · Allow &amp; deliver</p>}
            </div>
            <p className="integrations-muted">{TABS[tab].caption}</p>
          </div>
        </>
      )}
    </section>
  );
}
