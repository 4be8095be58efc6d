// The main screens of the real window, each reached the way a user reaches it, against the
// development agent server the shell launched. Each step leaves its screen drawn.
import path from 'node:path';
import { START_LIMIT_MS } from './webdriver.mjs';

export const DEV_SERVER = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../tools/dev-agent-server/quillomast-server');

const click = (app, selector) => app.exec(`const el = document.querySelector(${JSON.stringify(selector)}); if (!el) throw new Error('missing ' + ${JSON.stringify(selector)}); el.click(); return true;`);
const clickWhenThere = async (app, selector, what = selector) => {
  await app.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, what);
  await click(app, selector);
};
const seen = (app, selector, what = selector) => app.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`, what);
const closeOverlays = (app) =>
  app.exec(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    document.querySelector('[data-testid=palette-backdrop]')?.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    return true;`);

/** A control client of the agent server the window talks to. */
export async function agentControl(app) {
  const [http, token] = await app.exec('return [window.__FENNIMOR_HTTP__, window.__FENNIMOR_API_TOKEN__]');
  return (route, body) =>
    fetch(`${http}/__control/${route}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Quillomast-Token': token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => r.json());
}

export async function waitForWindow(app) {
  await app.waitForFirstScreen();
}

/** Shows the page in a locale, as the language picker would, and waits for it to be drawn again. */
export async function useLocale(app, locale) {
  // The reload waits until the script has answered (a page that navigates under a running script
  // fails it); the mark tells the old page from the new one.
  await app.exec(`window.__beforeReload = true; localStorage.setItem('tenvora:locale', ${JSON.stringify(locale)}); setTimeout(() => location.reload(), 50); return true;`);
  await app.waitFor(
    `return !window.__beforeReload && document.documentElement.lang === ${JSON.stringify(locale)} && !!document.querySelector('[data-testid=session-view]') && !document.querySelector('[data-testid=splash]')`,
    `the page in ${locale}`,
    START_LIMIT_MS,
  );
}

/** Back to the locale the system asks for, as before any choice. */
export async function forgetLocale(app) {
  await app.waitForPage();
  await app.exec("localStorage.removeItem('tenvora:locale'); return true;");
}

const openSettings = async (app, tab) => {
  await click(app, '.sidebar-settings');
  await clickWhenThere(app, `[data-testid=settings] .settings-tab[data-tab=${tab}]`, `the ${tab} tab`);
  await seen(app, `[data-testid=settings][data-tab=${tab}]`);
};
const openAccountItem = async (app, index) => {
  await click(app, '.account-row');
  await seen(app, '[data-testid=account-menu]');
  await app.exec(`document.querySelectorAll('[data-testid=account-menu] [role=menuitem]')[${index}].click(); return true;`);
};

/** The screens, in order; `name` names the screenshot. */
export const SCREENS = [
  {
    name: 'conversation',
    async show(app) {
      await clickWhenThere(app, '.sidebar [data-session-id=s-welcome] .session-item', 'the pinned session');
      await app.waitFor('return document.querySelectorAll("[data-testid=conversation] .bubble").length >= 3', 'its messages');
      await app.exec('document.querySelector(".step-group .step-summary")?.click(); return true;');
    },
  },
  {
    name: 'approval',
    async show(app, control) {
      await click(app, '.sidebar-new');
      await seen(app, '[data-testid=start-panel]');
      await control('script', {
        steps: [
          { say: 'I will write the summary:\n\n```md\n# Summary\n- revenue up\n```' },
          { tool: 'write_file', arguments: { path: 'out/summary.md', content: '# Summary\n- revenue up' }, permission: { reason: 'Writes into your project.', category: 'file' } },
          { say: 'Done.' },
        ],
      });
      await app.type('[data-testid=composer] textarea', 'Summarize the quarter\uE007');
      await seen(app, '[data-testid=prompt-slot][data-kind=approval]', 'the approval card');
    },
  },
  {
    name: 'question',
    async show(app, control) {
      await click(app, '[data-testid=prompt-slot] .decision-primary');
      await app.waitFor('return !document.querySelector("[data-testid=prompt-slot]") || document.querySelector("[data-testid=prompt-slot]").dataset.kind !== "approval"', 'the answer');
      await app.waitFor('return !document.querySelector(".step-group[data-live=true]")', 'the turn to end', 30000);
      await control('script', {
        steps: [{ question: { question: 'Which quarter should the report cover?', header: 'Quarter', options: [{ label: 'Q3', description: 'July to September' }, { label: 'Q4', description: 'October to December', recommended: true }] } }, { say: 'Q4 it is.' }],
      });
      await app.type('[data-testid=composer] textarea', 'Make the report\uE007');
      await seen(app, '[data-testid=question-card]', 'the question card');
    },
  },
  {
    name: 'search',
    async show(app) {
      await click(app, '[data-testid=sidebar-search]');
      await seen(app, '[data-testid=search-palette] .palette-row', 'the palette');
    },
    after: closeOverlays,
  },
  { name: 'settings-general', show: (app) => openSettings(app, 'appearance') },
  { name: 'settings-models', show: (app) => openSettings(app, 'models') },
  { name: 'settings-skills', show: (app) => openSettings(app, 'skills') },
  { name: 'settings-remote', show: (app) => openSettings(app, 'remote') },
  {
    name: 'scheduled',
    async show(app) {
      await clickWhenThere(app, '.sidebar .automation-row', 'an automation');
      await seen(app, '[data-testid=view-scheduled]');
    },
  },
  {
    name: 'integrations',
    async show(app) {
      await openAccountItem(app, 1);
      await seen(app, '[data-testid=view-integrations] .connector-row', 'the connectors');
    },
  },
  {
    name: 'slack',
    async show(app) {
      await click(app, '[data-testid=view-integrations] .connector-row[data-connector=slack]');
      await seen(app, '[data-testid=view-integrations] .connector-screen-head', 'the Slack screen');
    },
  },
  {
    name: 'inbox',
    async show(app) {
      await openAccountItem(app, 0);
      await seen(app, '[data-testid=view-inbox] [data-testid=inbox-card]', 'the pending items');
    },
  },
  {
    name: 'inbox-configure',
    async show(app) {
      await click(app, '[data-testid=view-inbox] [data-tab=configure]');
      await seen(app, '[data-testid=view-inbox] .inbox-configure', 'the configuration');
    },
  },
  {
    name: 'activity',
    async show(app) {
      await openAccountItem(app, 4);
      await seen(app, '[data-testid=audit-event]', 'the events');
    },
  },
  {
    name: 'onboarding',
    async show(app) {
      await app.exec('window.dispatchEvent(new Event("fennimor:open-onboarding")); return true;');
      await seen(app, '[data-testid=onboarding] [data-step="0"]', 'the set-up');
    },
  },
  {
    // The page the window shows once its page kept ending (page_crash.test.mjs gets there by
    // crashes); its Reload brings the app back.
    name: 'page-ended',
    async show(app) {
      await app.exec("window.__beforePageEnded = true; setTimeout(() => location.replace('page-ended.html'), 50); return true;");
      await app.waitFor('return !window.__beforePageEnded && location.pathname === "/page-ended.html" && document.readyState === "complete"', 'the error page');
    },
    async after(app) {
      await app.exec("setTimeout(() => document.querySelector('[data-action=reload]').click(), 50); return true;");
      await app.waitFor('return location.pathname === "/index.html"', 'the page again');
      await app.waitForFirstScreen('the page after Reload');
    },
  },
];

/** Shows every screen in turn, calling `visit(screen)` once each is drawn. */
export async function tour(app, visit) {
  const control = await agentControl(app);
  await control('reset', {});
  for (const screen of SCREENS) {
    await screen.show(app, control);
    await visit(screen);
    await screen.after?.(app);
  }
  // Back to a plain window for the next locale.
  await control('reset', {});
}
