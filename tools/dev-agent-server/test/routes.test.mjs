// REST routes answer in the shapes the page and the remote bridge read.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './helpers.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.server.close());
beforeEach(() => srv.api('POST', '/__control/reset'));

const isList = (v) => Array.isArray(v) && v.length > 0;

// GET routes: path and a check of the fields the callers read.
const READS = [
  ['/v1/health', (b) => typeof b.model === 'string' && typeof b.default_workspace === 'string'],
  ['/v1/settings', (b) => isList(b.models) && typeof b.model_labels === 'object' && typeof b.surfaces.fennim === 'boolean' && typeof b.onboarded === 'boolean'],
  ['/v1/workspaces/recent', (b) => isList(b.workspaces) && 'exists' in b.workspaces[0] && 'git_branch' in b.workspaces[0]],
  ['/v1/workspaces/trusted', (b) => Array.isArray(b.workspaces)],
  ['/v1/sessions', (b) => isList(b.sessions) && b.sessions.every((s) => typeof s.session_id === 'string' && 'updated_at' in s && 'liveness' in s && 'attention' in s)],
  ['/v1/sessions/s-welcome/messages', (b) => isList(b.messages) && b.messages.every((m) => typeof m.role === 'string')],
  ['/v1/sessions/s-welcome/artifacts', (b) => isList(b.artifacts) && b.artifacts.every((a) => a.name === a.path.split('/').pop() && Number.isInteger(a.size) && typeof a.modified_at === 'number' && !('content' in a) && !('data_b64' in a))],
  ['/v1/sessions/s-welcome/artifacts/read?path=report.md', (b) => b.kind === 'markdown' && b.content.startsWith('# Q4')],
  ['/v1/sessions/s-welcome/artifacts/read?path=chart.png', (b) => b.kind === 'image' && b.data_url.startsWith('data:image/png;base64,')],
  ['/v1/sessions/s-welcome/artifacts/read?path=data%2F', (b) => b.kind === 'folder' && b.entries[0].name === 'q4.csv' && b.entries[0].dir === false],
  ['/v1/sessions/s-welcome/artifacts/read?path=missing.txt', (b) => typeof b.error === 'string'],
  ['/v1/sessions/s-welcome/roots', (b) => isList(b.roots)],
  ['/v1/sessions/s-welcome/connections?persona=fennim', (b) => b.connections.find((c) => c.connector === 'slack').enabled === true],
  ['/v1/sessions/s-welcome/skills', (b) => b.skills.every((s) => s.enabled !== false)],
  ['/v1/sessions/s-slack-1/unattended', (b) => b.unattended === true],
  ['/v1/providers', (b) => isList(b) && b.every((p) => typeof p.name === 'string' && Array.isArray(p.fields))],
  ['/v1/mcp', (b) => isList(b.servers)],
  ['/v1/mcp/filesystem/tools', (b) => b.ok === true && isList(b.tools)],
  ['/v1/mcp/broken/tools', (b) => b.ok === false && typeof b.error === 'string'],
  ['/v1/cloud/status', (b) => b.signed_in === false && typeof b.account === 'string'],
  ['/v1/cloud/gallery', (b) => b.ok === false && Array.isArray(b.personas)],
  ['/v1/connectors', (b) => isList(b.connectors) && b.connectors.every((c) => typeof c.name === 'string' && typeof c.connected === 'boolean')],
  ['/v1/connectors/slack/status', (b) => b.connected === true && isList(b.workspaces)],
  ['/v1/connectors/slack/workspaces/T01/channels?q=ran', (b) => b.channels.length === 1 && b.channels[0].name === 'random'],
  ['/v1/connectors/slack/workspaces/T01/directory?q=', (b) => b.users.length === 2 && b.members.length === 2],
  ['/v1/connectors/github/status', (b) => isList(b.installations)],
  ['/v1/personas', (b) => isList(b.personas) && b.personas.some((p) => p.id === 'fennim' && p.default === true)],
  ['/v1/personas/code', (b) => b.name === 'Coder' && Array.isArray(b.recommends) && Array.isArray(b.default_connections)],
  ['/v1/skills', (b) => isList(b.skills)],
  ['/v1/inbox?state=pending', (b) => isList(b.items) && b.items.every((i) => i.state === 'pending' && 'session_exists' in i && 'data' in i)],
  ['/v1/inbox?session_id=s-slack-1&state=pending', (b) => b.items.length === 1 && b.items[0].kind === 'approval' && b.items[0].data.tool === 'send_message'],
  ['/v1/inbox/routing', (b) => b.bindings[0].name === 'default'],
  ['/v1/unrouted', (b) => isList(b.items)],
  ['/v1/channels/recent', (b) => isList(b.channels)],
  ['/v1/subscriptions', (b) => b.subscriptions[0].session_title === 'Standup notes from #eng'],
  ['/v1/messaging/dm-route', (b) => b.dm_session === null],
  ['/v1/automations', (b) => b.tasks.find((a) => a.id === 'auto_1').unseen_runs === 2 && b.tasks.find((a) => a.id === 'auto_1').unseen_failed === false],
  ['/v1/automations/auto_1', (b) => b.task.id === 'auto_1' && b.runs.length === 2],
  ['/v1/memory', (b) => isList(b.memory) && typeof b.memory[0].content === 'string'],
  ['/v1/memory/settings', (b) => b.enabled === true],
  ['/v1/audit', (b) => b.events.length === 3],
  ['/v1/audit?connector=slack&limit=5', (b) => b.events.length === 1 && b.events[0].id === 'aud_1'],
  ['/v1/audit?limit=1', (b) => b.events.length === 1],
];

test('every read answers 200 with the fields its caller reads', async () => {
  for (const [path, check] of READS) {
    const res = await srv.api('GET', path);
    assert.equal(res.status, 200, path);
    assert.ok(check(res.json), `${path}: ${res.text.slice(0, 300)}`);
  }
});

// Changes: request, expected answer fields, then a read that shows the change.
const CHANGES = [
  [['POST', '/v1/settings/default-model', { model: 'anthropic:claude-opus-5' }], null, ['/v1/health', (b) => b.model === 'anthropic:claude-opus-5']],
  [['POST', '/v1/settings/models/add', { model: 'x:y' }], (b) => b.ok && b.models.includes('x:y'), ['/v1/settings', (b) => b.models.includes('x:y')]],
  [['POST', '/v1/settings/models/remove', { model: 'openai:gpt-5.6-sol' }], (b) => b.ok && b.model === 'anthropic:claude-opus-5', ['/v1/settings', (b) => !b.models.includes('openai:gpt-5.6-sol')]],
  [['POST', '/v1/settings/onboarded', { value: false }], null, ['/v1/settings', (b) => b.onboarded === false]],
  [['POST', '/v1/settings/pdf', { pdf_max_pages: 5 }], null, ['/v1/settings', (b) => b.pdf_max_pages === 5 && b.pdf_max_mb === 10]],
  [['POST', '/v1/settings/nav-layout', { nav_layout: 'flat' }], null, ['/v1/settings', (b) => b.nav_layout === 'flat']],
  [['POST', '/v1/settings/scratch-base', { path: '' }], (b) => b.ok === false && typeof b.error === 'string', null],
  [['POST', '/v1/workspaces/open', { path: '/nowhere' }], (b) => b.ok === false && /not found/.test(b.error), null],
  [['POST', '/v1/workspaces/open', { path: '/nowhere', create: true }], (b) => b.ok && b.path === '/nowhere', ['/v1/workspaces/recent', (b) => b.workspaces[0].path === '/nowhere']],
  [['POST', '/v1/workspaces/pick'], (b) => b.ok && b.path === '/home/dev/Documents', null],
  [['POST', '/v1/workspaces/trust', { path: '/home/dev/src/atlas', trusted: true }], (b) => b.ok, ['/v1/workspaces/trusted', (b) => b.workspaces[0].workspace === '/home/dev/src/atlas' && b.workspaces[0].requested_commands.join() === 'npm install,npm test' && typeof b.workspaces[0].exists === 'boolean']],
  [['PATCH', '/v1/sessions/s-old', { title: 'Monads' }], (b) => b.ok, ['/v1/sessions', (b) => b.sessions.find((s) => s.session_id === 's-old').title === 'Monads']],
  [['PATCH', '/v1/sessions/s-old', { pinned: true }], null, ['/v1/sessions', (b) => b.sessions.find((s) => s.session_id === 's-old').pinned === true]],
  [['DELETE', '/v1/sessions/s-old'], (b) => b.ok, ['/v1/sessions', (b) => !b.sessions.some((s) => s.session_id === 's-old')]],
  [['POST', '/v1/sessions/s-welcome/roots', { path: '/tmp/x', writable: true }], null, ['/v1/sessions/s-welcome/roots', (b) => b.roots.some((r) => r.path === '/tmp/x' && r.writable)]],
  [['DELETE', '/v1/sessions/s-welcome/roots?path=%2Fhome%2Fdev%2FDocuments%2Freports'], (b) => b.ok, ['/v1/sessions/s-welcome/roots', (b) => b.roots.length === 0]],
  [['POST', '/v1/sessions/s-welcome/connections', { connector: 'slack', enabled: false }], null, ['/v1/sessions/s-welcome/connections', (b) => b.connections.find((c) => c.connector === 'slack').enabled === false]],
  [['POST', '/v1/sessions/s-welcome/unattended', { unattended: true }], null, ['/v1/sessions/s-welcome/unattended', (b) => b.unattended === true]],
  [['POST', '/v1/sessions/s-welcome/artifacts/reveal', { path: 'report.md', mode: 'open' }], (b) => b.ok, null],
  [['POST', '/v1/providers', { name: 'anthropic', fields: { api_key: 'k' } }], null, ['/v1/providers', (b) => b.find((p) => p.name === 'anthropic').configured === true]],
  [['POST', '/v1/providers/verify', { name: 'anthropic', fields: {} }], (b) => b.ok === false && /required/.test(b.error), null],
  [['POST', '/v1/providers/verify', { name: 'anthropic', fields: { api_key: 'invalid-key' } }], (b) => b.ok === false, null],
  [['POST', '/v1/providers/verify', { name: 'anthropic', fields: { api_key: 'good' } }], (b) => b.ok === true, null],
  [['DELETE', '/v1/providers/openai'], null, ['/v1/providers', (b) => b.find((p) => p.name === 'openai').configured === false]],
  [['POST', '/v1/attachments/inspect-pdf', { data_url: `data:application/pdf;base64,${Buffer.from('%PDF-1.4 /Type /Page /Type /Page /Type /Pages').toString('base64')}` }], (b) => b.ok && b.pages === 2, null],
  [['POST', '/v1/mcp', { name: 'web', config: { url: 'http://x' } }], null, ['/v1/mcp', (b) => b.servers.some((s) => s.name === 'web')]],
  [['DELETE', '/v1/mcp/broken'], null, ['/v1/mcp', (b) => !b.servers.some((s) => s.name === 'broken')]],
  [['POST', '/v1/cloud/login'], null, ['/v1/cloud/status', (b) => b.signed_in === true && b.account !== '']],
  [['POST', '/v1/connectors/notion/connect', { fields: {} }], (b) => b.ok === false, null],
  [['POST', '/v1/connectors/notion/connect', { fields: { token: 't' } }], (b) => b.ok, ['/v1/connectors', (b) => b.connectors.find((c) => c.name === 'notion').connected]],
  [['POST', '/v1/connectors/gmail/accounts/work%40mail.example/default'], null, ['/v1/connectors', (b) => b.connectors.find((c) => c.name === 'gmail').accounts.find((a) => a.default).id === 'work@mail.example']],
  [['PATCH', '/v1/connectors/slack/tools', { enabled: { read_channel: false } }], null, ['/v1/connectors', (b) => b.connectors.find((c) => c.name === 'slack').tools.map((t) => t.enabled).join() === 'true,false']],
  [['POST', '/v1/connectors/notion/allow', { user_id: 'U9', name: 'Ida' }], null, ['/v1/connectors', (b) => { const c = b.connectors.find((x) => x.name === 'notion'); return c.allowed_users.join() === 'U9' && c.allowed_user_names.U9 === 'Ida'; }]],
  [['POST', '/v1/connectors/slack/allow', { user_id: 'U0H7', team_id: 'T01' }], null, ['/v1/connectors', (b) => b.connectors.find((c) => c.name === 'slack').workspaces[0].allowed_users.join() === 'U0H7']],
  [['POST', '/v1/connectors/slack/unauthorized/U0STRANGER', { action: 'allow_deliver' }], null, ['/v1/connectors', (b) => { const c = b.connectors.find((x) => x.name === 'slack'); return c.unauthorized.length === 0 && c.workspaces[0].allowed_users.join() === 'U0STRANGER'; }]],
  [['POST', '/v1/connectors/slack/approval-owners/remove', { user_id: 'nobody' }], (b) => b.ok === false && typeof b.error === 'string', null],
  [['POST', '/v1/connectors/slack/workspaces/T01/disconnect'], null, ['/v1/connectors/slack/status', (b) => b.connected === false]],
  [['POST', '/v1/personas/ops', { default: true }], (b) => b.personas.filter((p) => p.default).map((p) => p.id).join() === 'ops', null],
  [['DELETE', '/v1/personas/fennim'], (b) => b.ok === false && typeof b.error === 'string', null],
  [['DELETE', '/v1/personas/ops'], (b) => b.ok && !b.personas.some((p) => p.id === 'ops'), null],
  [['POST', '/v1/personas/install', { git_url: 'https://git.example/x/helper.git' }], (b) => b.ok && b.personas.some((p) => p.id === 'helper') && b.consent[0].id === 'helper', null],
  [['POST', '/v1/personas/code/connections', { connector: 'slack', enabled: true }], (b) => b.default_connections.some((c) => c.connector === 'slack' && c.enabled), null],
  [['POST', '/v1/skills', { name: 'new-skill', description: 'd', instructions: 'i' }], (b) => b.ok, ['/v1/skills', (b) => b.skills.some((s) => s.name === 'new-skill')]],
  [['PATCH', '/v1/skills/brand-check', { enabled: true }], null, ['/v1/skills', (b) => b.skills.find((s) => s.name === 'brand-check').enabled]],
  [['POST', '/v1/inbox/routing/binding', { name: 'default', channel: null, target: '' }], (b) => b.ok, ['/v1/inbox/routing', (b) => b.bindings[0].channel === null]],
  [['POST', '/v1/subscriptions', { session_id: 's-welcome', channel: 'C024BE91L' }], (b) => b.ok === false && /belongs/.test(b.error), null],
  [['POST', '/v1/subscriptions', { session_id: 's-welcome', channel: 'C024BE92M' }], (b) => b.ok, ['/v1/subscriptions', (b) => b.subscriptions.some((s) => s.channel === 'C024BE92M' && s.channel_name === 'random')]],
  [['POST', '/v1/messaging/dm-route', { session_id: 's-welcome' }], null, ['/v1/messaging/dm-route', (b) => b.dm_session === 's-welcome']],
  [['POST', '/v1/automations', { title: 'T', instructions: 'I', cron: 'not cron' }], (b) => b.ok === false && typeof b.error === 'string', null],
  [['POST', '/v1/automations', { title: 'T', instructions: 'I', cron: '0 9 * * 1', permissions: [{ tool: 'send_message', target: '#eng', access: 'write' }] }], (b) => b.ok && typeof b.task.id === 'string' && b.task.always_allowed.length === 1, null],
  [['PATCH', '/v1/automations/auto_1', { revoke: 'auto_1:0' }], (b) => b.ok, ['/v1/automations/auto_1', (b) => b.task.always_allowed.length === 0]],
  [['PATCH', '/v1/automations/auto_2', { enabled: true }], null, ['/v1/automations', (b) => b.tasks.find((a) => a.id === 'auto_2').enabled]],
  [['POST', '/v1/automations/auto_1/seen'], null, ['/v1/automations', (b) => b.tasks.find((a) => a.id === 'auto_1').unseen_runs === 0]],
  [['DELETE', '/v1/automations/auto_2'], null, ['/v1/automations', (b) => !b.tasks.some((a) => a.id === 'auto_2')]],
  [['PATCH', '/v1/memory/1', { content: 'changed' }], null, ['/v1/memory', (b) => b.memory.find((m) => m.id === 1).content === 'changed']],
  [['DELETE', '/v1/memory/2'], null, ['/v1/memory', (b) => b.memory.length === 1]],
  [['DELETE', '/v1/memory'], null, ['/v1/memory', (b) => b.memory.length === 0]],
  [['PUT', '/v1/memory/settings', { enabled: false }], (b) => b.enabled === false, ['/v1/memory/settings', (b) => b.enabled === false]],
];

test('changes answer as the page expects and show in later reads', async () => {
  for (const [[method, path, body], checkAnswer, read] of CHANGES) {
    const [readPath, checkRead] = read ?? [];
    await srv.api('POST', '/__control/reset');
    const res = await srv.api(method, path, body);
    const label = `${method} ${path} ${JSON.stringify(body ?? '')}`;
    assert.equal(res.status, 200, `${label}: ${res.text}`);
    if (checkAnswer) assert.ok(checkAnswer(res.json), `${label}: ${res.text}`);
    if (readPath) {
      const read = await srv.api('GET', readPath);
      assert.ok(checkRead(read.json), `${label} then ${readPath}: ${read.text.slice(0, 400)}`);
    }
  }
});

test('skill upload stages an archive and confirms it into the list', async () => {
  const zip = Buffer.from('PK\u0003\u0004rest').toString('base64');
  const staged = await srv.api('POST', '/v1/skills/upload', { data_b64: zip, filename: 'Summarize.zip' });
  assert.equal(staged.json.ok, true);
  assert.equal(staged.json.name, 'summarize');
  const bad = await srv.api('POST', '/v1/skills/upload', { data_b64: Buffer.from('hello').toString('base64') });
  assert.equal(bad.json.ok, false);
  const confirmed = await srv.api('POST', '/v1/skills/upload/confirm', { token: staged.json.token, scope: 'global' });
  assert.equal(confirmed.json.ok, true);
  const again = await srv.api('POST', '/v1/skills/upload/confirm', { token: staged.json.token });
  assert.equal(again.json.ok, false);
  const list = await srv.api('GET', '/v1/skills');
  assert.equal(list.json.skills.find((s) => s.name === 'summarize').source, 'uploaded');
});

test('an automation run opens a run session with the prompt and finalizes', async () => {
  const run = await srv.api('POST', '/v1/automations/auto_1/run');
  assert.equal(run.json.ok, true);
  assert.ok(run.json.session_id.startsWith('__run__'));
  assert.equal(run.json.prompt, (await srv.api('GET', '/v1/automations/auto_1')).json.task.instructions);
  const fin = await srv.api('POST', `/v1/automations/auto_1/runs/${run.json.run_id}/finalize`);
  assert.equal(fin.json.run.status, 'completed');
  const unknown = await srv.api('POST', '/v1/automations/auto_1/runs/nope/finalize');
  assert.equal(unknown.status, 404);
});

test('ids holding "/", "?", "#" and "%" reach their record when percent-encoded', async () => {
  const id = 'a/b?c#d%e';
  await srv.api('POST', '/__control/seed', {
    sessions: [{ session_id: id, title: 'odd', agent: 'fennim', workspace: '', updated_at: '2026-12-12T00:00:00Z' }],
    history: { [id]: [{ role: 'user', content: 'odd one' }] },
    memory: [{ id: 'm/1?', content: 'odd memory' }],
  });
  const enc = encodeURIComponent(id);
  assert.equal((await srv.api('GET', `/v1/sessions/${enc}/messages`)).json.messages[0].content, 'odd one');
  assert.equal((await srv.api('PATCH', `/v1/sessions/${enc}`, { title: 'renamed' })).json.ok, true);
  const listed = (await srv.api('GET', '/v1/sessions')).json.sessions.find((s) => s.session_id === id);
  assert.equal(listed.title, 'renamed');
  assert.equal((await srv.api('PATCH', `/v1/memory/${encodeURIComponent('m/1?')}`, { content: 'x' })).status, 200);
});

test('bad requests get clear errors', async () => {
  const cases = [
    ['GET', '/v1/nothing-here', undefined, 404],
    ['GET', '/v1/sessions/unknown/messages', undefined, 404],
    ['PATCH', '/v1/sessions/unknown', { title: 'x' }, 404],
    ['GET', '/v1/personas/unknown', undefined, 404],
    ['POST', '/v1/inbox/unknown/resolve', { resolution: 'deny' }, 404],
    ['PUT', '/v1/sessions', {}, 405],
    ['POST', '/v1/settings/onboarded', '{not json', 400],
    ['POST', '/v1/settings/onboarded', '[1,2]', 400],
    ['POST', '/v1/settings/onboarded', { value: 'yes' }, 400],
    ['POST', '/v1/settings/nav-layout', { nav_layout: 'tiles' }, 400],
    ['PATCH', '/v1/sessions/s-old', { pinned: 'yes' }, 400],
    ['GET', '/v1/audit?limit=-1', undefined, 400],
    ['GET', '/v1/sessions/%E0%A4%A/messages', undefined, 400],
  ];
  for (const [method, path, body, status] of cases) {
    const res = await srv.api(method, path, body);
    assert.equal(res.status, status, `${method} ${path}: ${res.text}`);
    assert.equal(res.json.ok, false, `${method} ${path}`);
    assert.equal(typeof res.json.error, 'string');
  }
});

test('CORS: preflight allows the token header and answers carry the origin', async () => {
  const origin = 'tenvora://localhost';
  const pre = await fetch(`${srv.url}/v1/sessions/s-old`, {
    method: 'OPTIONS',
    headers: { Origin: origin, 'Access-Control-Request-Method': 'PATCH', 'Access-Control-Request-Headers': 'content-type,x-quillomast-token' },
  });
  assert.equal(pre.status, 204);
  assert.equal(pre.headers.get('access-control-allow-origin'), origin);
  assert.match(pre.headers.get('access-control-allow-headers'), /x-quillomast-token/);
  assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
  const res = await srv.api('GET', '/v1/health', undefined, { Origin: origin });
  assert.equal(res.headers.get('access-control-allow-origin'), origin);
  const denied = await srv.api('GET', '/v1/health', undefined, { Origin: origin, 'X-Quillomast-Token': 'nope' });
  assert.equal(denied.status, 401);
  assert.equal(denied.headers.get('access-control-allow-origin'), origin);
});

test('artifact download gives the exact bytes with length and type', async () => {
  const res = await fetch(`${srv.url}/v1/sessions/s-welcome/artifacts/download?path=data%2Fq4.csv`, { headers: { 'X-Quillomast-Token': 'a'.repeat(64) } });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'text/csv');
  const text = await res.text();
  assert.equal(Number(res.headers.get('content-length')), Buffer.byteLength(text));
  assert.equal(text, 'region,revenue\nnorth,120\nsouth,95\n');
  const png = await fetch(`${srv.url}/v1/sessions/s-welcome/artifacts/download?path=chart.png`, { headers: { 'X-Quillomast-Token': 'a'.repeat(64) } });
  const bytes = Buffer.from(await png.arrayBuffer());
  assert.deepEqual([...bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  const missing = await srv.api('GET', '/v1/sessions/s-welcome/artifacts/download?path=nope');
  assert.equal(missing.status, 404);
});

test('opening a real folder reports its git branch; a missing one needs create', async (t) => {
  const { mkdtempSync, mkdirSync, writeFileSync, rmSync } = await import('node:fs');
  const { join } = await import('node:path');
  const { tmpdir } = await import('node:os');
  const dir = mkdtempSync(join(tmpdir(), 'dev-agent-ws-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  mkdirSync(join(dir, '.git'));
  writeFileSync(join(dir, '.git', 'HEAD'), 'ref: refs/heads/feature/x\n');
  const opened = await srv.api('POST', '/v1/workspaces/open', { path: dir, create: false });
  assert.deepEqual(opened.json, { ok: true, path: dir, exists: true, git_branch: 'feature/x' });
  const missing = await srv.api('POST', '/v1/workspaces/open', { path: join(dir, 'absent') });
  assert.equal(missing.json.ok, false);
  assert.match(missing.json.error, /not found/);
});
