import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  SESSION_SHOWN,
  TOKEN,
  control,
  launchBrowser,
  openPage,
  pauseClock,
  startAgentServer,
  startStatic,
  waitFor,
} from './harness.mjs';

let browser, server, site;
before(async () => {
  [browser, server, site] = await Promise.all([launchBrowser(), startAgentServer(), startStatic()]);
});
after(async () => Promise.all([browser?.close(), server?.close(), site?.close()]));
beforeEach(() => control(server, 'POST', 'reset'));

const recorded = async () => (await control(server, 'GET', 'requests')).requests;
const socketMessages = async (type) =>
  (await recorded())
    .filter((r) => r.kind === 'ws' && r.method === 'MESSAGE' && r.message?.type === type)
    .map((r) => r.message);

async function openApp(options) {
  const opened = await openPage(browser, server, options);
  await opened.page.goto(`${site.url}/index.html`);
  await opened.page.waitForSelector(SESSION_SHOWN);
  await connectedNow(opened.page);
  return opened;
}

const connectedNow = (page, value = 'true') =>
  page.waitForSelector(`.model-label[data-connected="${value}"]`, { state: 'attached' });

const title = (page) => page.textContent('[data-testid="session-title"]');
const row = (page, id) => page.locator(`.sidebar [data-session-id="${id}"]`).first();

async function rowMenu(page, id) {
  await row(page, id).hover();
  await row(page, id).locator('.row-menu-button').click();
  return page.locator('[data-testid="row-menu"]');
}

async function sendFromComposer(page, text) {
  await page.fill('[data-testid="composer"] textarea', text);
  await page.press('[data-testid="composer"] textarea', 'Enter');
}

describe('stored conversation', () => {
  it('draws history: collapsed steps, answers, notices, an image and the usage', async () => {
    const { page, context, errors } = await openApp();
    assert.equal(await title(page), 'Quarterly report draft');
    const transcript = page.locator('[data-testid="conversation"]');
    const users = transcript.locator('.bubble.user .user-text');
    assert.deepEqual(await users.allTextContents(), [
      'Draft the quarterly report from the numbers in reports/q4.csv',
      'Add this chart',
    ]);
    assert.equal(await transcript.locator('.bubble.user img.attachment-image').getAttribute('alt'), 'Image');

    const group = transcript.locator('.step-group');
    assert.equal(await group.count(), 1);
    assert.equal(await group.locator('.step-count').textContent(), '2 steps');
    assert.equal(await group.locator('.step-row').count(), 0, 'collapsed when first drawn');
    await group.locator('.step-summary').click();
    assert.equal(await group.locator('.step-row').count(), 2);
    assert.match(await group.locator('.step-entries').textContent(), /I'll read the numbers first\./);

    const answers = transcript.locator('.bubble.assistant[data-kind="assistant"]');
    assert.equal(await answers.count(), 1);
    assert.match(await answers.textContent(), /The draft is in report\.md/);
    assert.deepEqual(await transcript.locator('.notice-line').allTextContents(), [
      'Model switched to anthropic:claude-opus-5',
      'Interrupted.',
    ]);
    // 1,936 tokens of the first answer and 4,320 of the last.
    assert.equal(await page.textContent('.usage-chip'), '6.3k');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows a retry button on a trailing error notice and sends retry', async () => {
    await control(server, 'POST', 'seed', {
      sessions: [
        {
          session_id: 's-err',
          title: 'Broken turn',
          agent: 'fennim',
          workspace: '',
          updated_at: '2026-12-12T09:00:00.000Z',
        },
      ],
      history: {
        's-err': [
          { role: 'user', content: 'Try it', ts: 1797060000 },
          { role: 'notice', kind: 'error', text: 'The model provider timed out.' },
          { role: 'notice', kind: 'compacted', text: '' },
        ],
      },
    });
    const { page, context } = await openApp();
    assert.equal(await title(page), 'Broken turn');
    const notices = page.locator('.notice-line');
    assert.deepEqual(await notices.allTextContents(), [
      'Error: The model provider timed out.Retry',
      'Context compacted — earlier turns were summarized',
    ]);
    await page.click('.retry-button');
    await waitFor(async () => (await socketMessages('retry')).length > 0, 'the retry message');
    assert.equal((await socketMessages('retry')).length, 1);
    await context.close();
  });
});

describe('live turn', () => {
  it('streams an answer, shows tools and results, ends with usage and lists the session', async () => {
    const { page, context } = await openApp();
    await page.click('.sidebar-new');
    await connectedNow(page);
    await control(server, 'POST', 'script', {
      steps: [
        { say: 'Let me look.' },
        { tool: 'read_file', arguments: { path: 'notes.txt' }, result: 'hello notes' },
        { question: { question: 'Continue?', options: ['Yes', 'No'], allow_text: false } },
        { tool: 'run_shell', arguments: { command: 'ls missing' }, status: 'exit 1', result: 'no such file' },
        { say: 'Done reading the notes.', usage: { input: 1200, output: 300 } },
      ],
    });
    await sendFromComposer(page, 'Read my notes please');
    const transcript = page.locator('[data-testid="conversation"]');
    // Paused on the question: the turn's steps are one live group.
    await page.waitForSelector('[data-testid="question-card"]');
    const live = transcript.locator('.step-group[data-live="true"]');
    assert.equal(await live.locator('.step-count').textContent(), 'Running 1 step…');
    await page.click('[data-testid="question-card"] .question-option >> text=Yes');

    await page.waitForSelector('.bubble.assistant >> text=Done reading the notes.');
    // The answered question closes the first group; each group holds one step.
    const groups = transcript.locator('.step-group');
    assert.deepEqual(await groups.evaluateAll((els) => els.map((e) => e.dataset.live)), ['false', 'false']);
    assert.deepEqual(await groups.locator('.step-count').allTextContents(), ['1 step', '1 step']);
    for (const g of await groups.all()) await g.locator('.step-summary').click();
    const rows = transcript.locator('.step-row');
    assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => [e.dataset.tool, e.dataset.status])), [
      ['read_file', 'ok'],
      ['run_shell', 'fail'],
    ]);
    assert.equal(await rows.nth(1).locator('.step-failure').textContent(), 'exit 1');
    await rows.nth(0).locator('.raw-toggle').click();
    assert.equal(await rows.nth(0).locator('.raw-box').textContent(), 'read_file  path=notes.txt\n→ hello notes');
    assert.equal(await page.textContent('.usage-chip'), '1.5k');

    const [message] = await socketMessages('user_message');
    assert.equal(message.text, 'Read my notes please');
    const sessionId = (await recorded())
      .find((r) => r.kind === 'ws' && r.method === 'MESSAGE' && r.message?.type === 'user_message')
      .path.split('/')[3]
      .split('?')[0];
    await page.waitForSelector(`.sidebar [data-session-id="${decodeURIComponent(sessionId)}"]`);
    assert.equal(await title(page), 'Read my notes please');
    await context.close();
  });
});

describe('navigation', () => {
  it('brings back the last session of the agent after a reload', async () => {
    const { page, context } = await openApp();
    await page.locator('.sidebar [data-session-id="s-slack-1"] .session-item').click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="session-title"]')?.textContent === 'Standup notes from #eng',
    );
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('fennimor:last-session-by-agent:v1')));
    assert.equal(stored.fennim.sessionId, 's-slack-1');
    await page.reload();
    await page.waitForSelector(SESSION_SHOWN);
    assert.equal(await title(page), 'Standup notes from #eng');
    assert.match(await page.textContent('.connector-card'), /can someone summarize standup\?/);
    await context.close();
  });

  it('renames, pins, archives (the open one starts afresh) and deletes with confirmation', async () => {
    await control(server, 'POST', 'seed', {
      sessions: [
        {
          session_id: 's-extra',
          title: 'Extra notes',
          agent: 'fennim',
          workspace: '',
          updated_at: '2026-12-08T10:00:00.000Z',
        },
      ],
    });
    const { page, context } = await openApp();

    await (await rowMenu(page, 's-slack-1')).locator('text=Rename').click();
    await page.fill('.rename-field', 'Standup summary');
    await page.press('.rename-field', 'Enter');
    await page.waitForSelector('.sidebar [data-session-id="s-slack-1"] >> text=Standup summary');

    await (await rowMenu(page, 's-extra')).locator('text=Pin').click();
    await page.waitForSelector('[data-testid="pinned"] [data-session-id="s-extra"]');

    // Archiving another session leaves the open one alone.
    await (await rowMenu(page, 's-slack-1')).locator('text=Archive').click();
    await page.waitForSelector('.archived-toggle');
    assert.equal(await title(page), 'Quarterly report draft');

    // Archiving the open one starts a fresh session.
    await (await rowMenu(page, 's-welcome')).locator('text=Archive').click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="session-title"]')?.textContent === 'New session',
    );
    assert.equal(await page.locator('[data-testid="conversation"] .bubble').count(), 0);

    const menu = await rowMenu(page, 's-extra');
    await menu.locator('text=Delete').click();
    assert.equal(await menu.locator('.danger').textContent(), 'Delete?');
    assert.equal(
      (await page.locator('.sidebar [data-session-id="s-extra"]').count()) > 0,
      true,
      'one click does not delete',
    );
    await menu.locator('.danger').click();
    await page.waitForFunction(() => !document.querySelector('.sidebar [data-session-id="s-extra"]'));

    const calls = (await recorded()).filter((r) => r.kind === 'http' && ['PATCH', 'DELETE'].includes(r.method));
    assert.deepEqual(
      calls.map((r) => [r.method, r.path, r.body]),
      [
        ['PATCH', '/v1/sessions/s-slack-1', { title: 'Standup summary' }],
        ['PATCH', '/v1/sessions/s-extra', { pinned: true }],
        ['PATCH', '/v1/sessions/s-slack-1', { archived: true }],
        ['PATCH', '/v1/sessions/s-welcome', { archived: true }],
        ['DELETE', '/v1/sessions/s-extra', null],
      ],
    );
    await context.close();
  });

  it('finds and opens a session from the palette with the keyboard', async () => {
    const { page, context } = await openApp();
    await page.click('[data-testid="sidebar-search"]');
    // The palette's code arrives on its first use: typing starts once its field is there.
    await page.waitForSelector('[data-testid="search-palette"] input');
    await page.keyboard.type('fix');
    const rows = page.locator('.palette-row');
    const shown = () => rows.evaluateAll((els) => els.map((e) => e.dataset.sessionId).join(','));
    await waitFor(async () => (await shown()) === 's-code-1', 'only the matching session listed');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-testid="search-palette"]').count(), 0);

    await page.click('[data-testid="sidebar-search"]');
    // Pinned s-welcome first, then the recent ones newest first: Control+2 opens s-code-1.
    assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.sessionId)), [
      's-welcome',
      's-code-1',
      's-slack-1',
    ]);
    await page.keyboard.press('Control+5');
    assert.equal(await page.locator('[data-testid="search-palette"]').count(), 1, 'no fifth row, nothing happens');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => document.querySelector('[data-testid="session-title"]')?.textContent === 'Standup notes from #eng',
    );
    await page.click('[data-testid="sidebar-search"]');
    await page.keyboard.press('Control+2');
    await page.waitForFunction(
      () => document.querySelector('[data-testid="session-title"]')?.textContent === 'Fix the failing build',
    );
    await context.close();
  });
});

describe('sidebar lists', () => {
  const many = (n, agent = 'fennim') =>
    Array.from({ length: n }, (_, i) => ({
      session_id: `s-many-${i}`,
      title: `Many ${String(i).padStart(2, '0')}`,
      agent,
      workspace: '',
      updated_at: `2026-11-${String(10 + i).padStart(2, '0')}T00:00:00.000Z`,
    }));

  it('shows the peek count per agent and the rest behind "Show more"', async () => {
    await control(server, 'POST', 'seed', {
      sessions: many(10),
      settings: { sessions_peek: 5, nav_layout: 'grouped' },
    });
    const { page, context } = await openApp();
    const group = page.locator('.agent-group[data-agent="fennim"]');
    await group.locator('.show-more').waitFor();
    // s-slack-1 and ten more: five show, six wait.
    assert.equal(await group.locator('.session-row').count(), 5);
    assert.equal(await group.locator('.show-more').textContent(), 'Show more (6)');
    await group.locator('.show-more').click();
    assert.equal(await group.locator('.session-row').count(), 11);
    assert.equal(await group.locator('.show-more').count(), 0);
    await context.close();
  });

  it('shows four sessions in the flat layout, newest first, and toggles the rest', async () => {
    await control(server, 'POST', 'seed', { sessions: many(3), settings: { nav_layout: 'flat' } });
    const { page, context } = await openApp();
    const list = page.locator('[data-testid="flat-list"]');
    await list.waitFor();
    const ids = () => list.locator('.session-row').evaluateAll((els) => els.map((e) => e.dataset.sessionId));
    assert.deepEqual(await ids(), ['s-code-1', 's-slack-1', 's-many-2', 's-many-1']);
    assert.equal(await list.locator('.show-more').textContent(), 'Show 1 more');
    await list.locator('.show-more').click();
    assert.equal((await ids()).length, 5);
    assert.equal(await list.locator('.show-more').textContent(), 'Show less');

    // Choosing the grouped layout applies at once and is saved.
    await page.click('.filter-button');
    await page.click('.filter-menu >> text=Persona');
    await page.waitForSelector('[data-testid="grouped-list"]');
    // The list changes before the save has reached the server.
    const saved = await waitFor(async () => {
      const found = (await recorded()).filter((r) => r.kind === 'http' && r.path === '/v1/settings/nav-layout');
      return found.length > 0 && found;
    }, 'the layout saved');
    assert.deepEqual(
      saved.map((r) => r.body),
      [{ nav_layout: 'grouped' }],
    );
    await context.close();
  });
});

describe('automation toast', () => {
  const started = (title, run) => ({
    type: 'automation_run_started',
    data: { task_title: title, session_id: `__run__auto_1_${run}`, workspace: '', agent: 'fennim' },
  });

  // The toast counts down on the page's clock, paused here: a busy machine can take longer than
  // the countdown between showing the toast and clicking it. The pause lies well ahead of the
  // page's time, which runs on until the pause is set.
  async function openPaused() {
    const opened = await openApp({ clock: true });
    await pauseClock(opened.page, (now) => now + 30_000);
    return opened;
  }

  it('announces a started run and opens it', async () => {
    const { page, context } = await openPaused();
    await control(server, 'POST', 'events', started('Morning brief', 'run_1'));
    const toast = page.locator('[data-testid="automation-toast"]');
    await toast.waitFor();
    assert.match(await toast.textContent(), /Automation started.*Morning brief · .* run/);
    await toast.locator('text=View run ›').click();
    await page.waitForSelector('[data-testid="run-banner"]');
    assert.equal(await toast.count(), 0);
    assert.match(await page.textContent('[data-testid="run-banner"]'), /Scheduled run · started by an automation/);
    assert.match(await page.textContent('[data-testid="conversation"]'), /Your day: two meetings/);
    await context.close();
  });

  it('goes by itself after five seconds, counted again from a newer start', async () => {
    const { page, context } = await openPaused();
    const toast = page.locator('[data-testid="automation-toast"]');
    await control(server, 'POST', 'events', started('Morning brief', 'run_1'));
    await toast.waitFor();
    await page.clock.runFor(4000);
    await control(server, 'POST', 'events', started('Evening digest', 'run_2'));
    await page.waitForSelector('[data-testid="automation-toast"] >> text=/Evening digest/');
    await page.clock.runFor(4000);
    assert.equal(await toast.count(), 1, 'the newer start counts from its own arrival');
    await page.clock.runFor(1100);
    await toast.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('memory notes', () => {
  it('undoes a remembered note by deleting it', async () => {
    const { page, context } = await openApp();
    await page.click('.sidebar-new');
    await connectedNow(page);
    await control(server, 'POST', 'script', {
      steps: [{ send: { type: 'memory_saved', data: { id: 2, summary: 'Prefers short answers' } } }, { say: 'Noted.' }],
    });
    await sendFromComposer(page, 'Keep it short');
    const note = page.locator('[data-kind="memory"]');
    await note.waitFor();
    assert.equal(await note.textContent(), "I'll remember that — Prefers short answersUndo");
    await note.locator('text=Undo').click();
    await page.waitForSelector('[data-kind="memory"] >> text=Okay — forgotten.');
    const deletes = (await recorded()).filter((r) => r.kind === 'http' && r.method === 'DELETE');
    assert.deepEqual(
      deletes.map((r) => r.path),
      ['/v1/memory/2'],
    );
    await context.close();
  });
});

describe('questions', () => {
  const QUESTION_SET = {
    question: {
      question: 'Scope and depth',
      questions: [
        { question: 'What should I cover?', header: 'Scope', options: ['Repo', 'Folder'] },
        { question: 'How deep?', header: 'Depth', options: [] },
      ],
    },
  };

  it('answers a two-step question and sends the exact JSON', async () => {
    const { page, context } = await openApp();
    await control(server, 'POST', 'script', { steps: [QUESTION_SET, { say: 'Thanks.' }] });
    await sendFromComposer(page, 'Audit it');
    const card = page.locator('[data-testid="question-card"]');
    await card.waitFor();
    assert.equal(await card.locator('.question-head').textContent(), 'Scope · 1 of 2 · Depth ›');
    await card.locator('.question-option >> text=Repo').click();
    assert.equal(await card.locator('.question-head').textContent(), '‹Depth · 2 of 2');
    await card.locator('.question-text input').fill('Deep');
    await card.locator('.question-text input').press('Enter');
    await page.waitForSelector('.bubble.assistant >> text=Thanks.');
    assert.equal(await card.count(), 0);
    const [response] = await socketMessages('question_response');
    assert.deepEqual(response, { type: 'question_response', answer: '{"Scope":"Repo","Depth":"Deep"}' });
    await context.close();
  });
});

describe('preferences', () => {
  it('keeps the theme and the locale across a reload', async () => {
    const { page, context } = await openApp();
    await page.click('.sidebar-settings');
    await page.click('[data-testid="theme-choice"] button[data-value="dark"]');
    await page.selectOption('[data-testid="locale-picker"]', 'fr');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    await page.reload();
    await page.waitForSelector('[data-testid="first-screen"]');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await page.getAttribute('html', 'lang'), 'fr');
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('quillom-theme'), localStorage.getItem('tenvora:locale')]),
      ['dark', 'fr'],
    );
    await context.close();
  });

  it('collapses the sidebar with the keyboard and remembers it', async () => {
    const { page, context } = await openApp();
    await page.keyboard.press('Control+b');
    await page.waitForFunction(() => !document.querySelector('[data-testid="sidebar"]'));
    assert.equal(await page.evaluate(() => localStorage.getItem('fennimor:nav-collapsed:v1')), '1');
    await page.reload();
    await page.waitForSelector(SESSION_SHOWN);
    assert.equal(await page.locator('[data-testid="sidebar"]').count(), 0);
    await page.hover('[data-testid="peek-zone"]');
    await page.waitForSelector('.sidebar-peek [data-testid="sidebar"]');
    // The pointer must be seen inside the panel before leaving it means anything: the panel
    // appears under a pointer that has not moved, and a busy browser may not have noticed yet.
    await page.hover('.sidebar-peek [data-testid="sidebar"]');
    await page.mouse.move(900, 400);
    await page.waitForFunction(() => !document.querySelector('[data-testid="sidebar"]'));
    await page.click('[data-testid="topbar-search"]');
    await page.waitForSelector('[data-testid="search-palette"]');
    await context.close();
  });

  it('unlocks the inbox chip once anything needs attention, for good', async () => {
    await control(server, 'POST', 'seed', {
      sessions: [
        {
          session_id: 's-busy',
          title: 'Busy',
          agent: 'fennim',
          workspace: '',
          updated_at: '2026-12-01T00:00:00.000Z',
          attention: 149,
        },
      ],
    });
    const { page, context } = await openApp();
    const chip = page.locator('[data-testid="inbox-chip"]');
    await chip.waitFor();
    assert.equal(await chip.getAttribute('title'), 'Inbox — 150 items need you');
    assert.equal(await chip.textContent(), '99+');
    // Nothing needs attention any more; the chip stays.
    await control(server, 'POST', 'seed', {
      sessions: [
        {
          session_id: 's-busy',
          title: 'Busy',
          agent: 'fennim',
          workspace: '',
          updated_at: '2026-12-01T00:00:00.000Z',
          attention: 0,
        },
        {
          session_id: 's-slack-1',
          title: 'Standup',
          agent: 'fennim',
          workspace: '',
          updated_at: '2026-12-01T00:00:00.000Z',
          attention: 0,
        },
      ],
    });
    const resolved = await fetch(`${server.url}/v1/inbox/inbox_1/resolve`, {
      method: 'POST',
      headers: { 'X-Quillomast-Token': TOKEN, 'Content-Type': 'application/json' },
      body: JSON.stringify({ resolution: 'deny' }),
    });
    assert.equal(resolved.status, 200);
    await page.reload();
    await page.waitForSelector(SESSION_SHOWN);
    assert.equal(await chip.getAttribute('title'), 'Inbox');
    await chip.click();
    await page.waitForSelector('[data-testid="view-inbox"]');
    await context.close();
  });
});
