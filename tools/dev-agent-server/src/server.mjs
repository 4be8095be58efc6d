// The development agent server: REST under /v1/, sockets under /ws/, control API under /__control/.
import http from 'node:http';
import { URL } from 'node:url';
import { DEFAULTS } from './config.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
import { HttpError, TOKEN_HEADER, corsHeaders, sendJson, sendBytes, readBody, parseJsonBody, splitPath } from './http.mjs';
import { faultFor, sendWithFault } from './http-faults.mjs';
import { compileRoutes, findRoute } from './router.mjs';
import { REST_ROUTES } from './routes/index.mjs';
import { CONTROL_ROUTES } from './control.mjs';
import { loadFixtures, cloneState } from './state.mjs';
import { Recorder } from './recorder.mjs';
import { Faults } from './faults.mjs';
import { Sockets } from './sockets.mjs';
import { Agent } from './agent/agent.mjs';
import { Reply } from './reply.mjs';

const rest = compileRoutes(REST_ROUTES);
const control = compileRoutes(CONTROL_ROUTES);

function tokenOk(ctx, req) {
  return !ctx.token || req.headers[TOKEN_HEADER] === ctx.token;
}

async function handle(ctx, req, res) {
  const url = new URL(req.url, 'http://localhost');
  const path = url.pathname;
  if (req.method === 'OPTIONS') {
    res.writeHead(204, corsHeaders(req));
    res.end();
    return;
  }
  const text = await readBody(req);
  const isControl = path.startsWith('/__control/');
  if (!isControl) ctx.recorder.http(req, path + url.search, text === '' ? null : safeParse(text));
  if (!tokenOk(ctx, req)) throw new HttpError(401, 'missing or wrong API token');
  const fault = isControl ? undefined : faultFor(ctx.faults.http, path);
  if (!fault) return send(req, res, await answer(ctx, req, url, text, isControl));
  // A faulty path answers what it would have answered, late, never, or with a broken body.
  let reply;
  try {
    reply = await answer(ctx, req, url, text, isControl);
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    reply = { status: err.status, type: JSON_TYPE, bytes: Buffer.from(JSON.stringify({ ok: false, error: err.message })) };
  }
  await sendWithFault(req, res, fault, reply, { sleep: (ms) => sleep(ms, undefined, { signal: ctx.stopping.signal }).catch(() => {}), held: ctx.heldAnswers });
}

const JSON_TYPE = 'application/json; charset=utf-8';

// The route's answer as { status, type, bytes }.
async function answer(ctx, req, url, text, isControl) {
  const path = url.pathname;
  if (!isControl && ctx.faults.nonJson.has(path)) {
    return { status: 502, type: 'text/html; charset=utf-8', bytes: Buffer.from('<html><body>Bad gateway</body></html>') };
  }
  if (path === '/v1/health' && ctx.faults.takeHealthFailure()) {
    return { status: 503, type: 'text/plain; charset=utf-8', bytes: Buffer.from('agent server is starting') };
  }
  const { match, pathKnown } = findRoute(isControl ? control : rest, req.method, splitPath(path));
  if (!match) throw new HttpError(pathKnown ? 405 : 404, `${pathKnown ? 'method not allowed' : 'no such route'}: ${req.method} ${path}`);
  const body = parseJsonBody(text);
  const result = await match.route.handler({ ...ctx.view(), params: match.params, query: url.searchParams, body, req });
  if (result instanceof Reply) {
    if (result.raw) return { status: result.status, type: result.raw.type, bytes: result.raw.bytes };
    return { status: result.status, type: JSON_TYPE, bytes: Buffer.from(JSON.stringify(result.json)) };
  }
  return { status: 200, type: JSON_TYPE, bytes: Buffer.from(JSON.stringify(result ?? { ok: true })) };
}

function send(req, res, { status, type, bytes }) {
  sendBytes(req, res, status, bytes, type);
}

function safeParse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export async function startDevAgentServer(options = {}) {
  const opts = { ...DEFAULTS, port: 0, ...options };
  const log = opts.log ?? (() => {});
  const fixtures = opts.fixtures ? cloneState(opts.fixtures) : loadFixtures();
  const ctx = {
    token: opts.token ?? '',
    config: { streamDelayMs: opts.streamDelayMs, scratchBase: opts.scratchBase, stateDir: opts.stateDir },
    fixtures,
    state: cloneState(fixtures),
    recorder: new Recorder(),
    faults: new Faults(),
    scripts: [],
    // Answers a fault holds back for good, ended when the server closes.
    heldAnswers: new Set(),
    stopping: new AbortController(),
    log,
  };
  ctx.sockets = new Sockets(ctx);
  ctx.agent = new Agent(ctx);
  // Handlers read the live state through this view, so a reset swaps it for everyone.
  ctx.view = () => ({ ctx, state: ctx.state, agent: ctx.agent, sockets: ctx.sockets });

  const server = http.createServer((req, res) => {
    res.on('finish', () => log(`${req.method} ${req.url} ${res.statusCode}`));
    handle(ctx, req, res).catch((err) => {
      const status = err instanceof HttpError ? err.status : 500;
      if (status === 500) log(`error on ${req.method} ${req.url}: ${err.stack}`);
      if (!res.headersSent) sendJson(req, res, status, { ok: false, error: err.message });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => ctx.sockets.upgrade(req, socket, head));

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port, opts.host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const { port } = server.address();
  const hostForUrl = opts.host.includes(':') ? `[${opts.host}]` : opts.host;
  return {
    port,
    url: `http://${hostForUrl}:${port}`,
    wsUrl: `ws://${hostForUrl}:${port}`,
    ctx,
    close: () => new Promise((resolve) => {
      ctx.stopping.abort();
      for (const res of ctx.heldAnswers) res.destroy();
      ctx.agent.stopAll();
      ctx.sockets.closeAll();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
