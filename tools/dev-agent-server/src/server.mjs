// The development agent server: REST under /v1/, sockets under /ws/, control API under /__control/.
import http from 'node:http';
import { URL } from 'node:url';
import { DEFAULTS } from './config.mjs';
import { HttpError, TOKEN_HEADER, corsHeaders, sendJson, sendBytes, readBody, parseJsonBody, splitPath } from './http.mjs';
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
  if (!isControl && ctx.faults.nonJson.has(path)) {
    sendBytes(req, res, 502, Buffer.from('<html><body>Bad gateway</body></html>'), 'text/html; charset=utf-8');
    return;
  }
  if (path === '/v1/health' && ctx.faults.takeHealthFailure()) {
    sendBytes(req, res, 503, Buffer.from('agent server is starting'), 'text/plain; charset=utf-8');
    return;
  }
  const { match, pathKnown } = findRoute(isControl ? control : rest, req.method, splitPath(path));
  if (!match) throw new HttpError(pathKnown ? 405 : 404, `${pathKnown ? 'method not allowed' : 'no such route'}: ${req.method} ${path}`);
  const body = parseJsonBody(text);
  const result = await match.route.handler({ ...ctx.view(), params: match.params, query: url.searchParams, body, req });
  if (result instanceof Reply) {
    if (result.raw) sendBytes(req, res, result.status, result.raw.bytes, result.raw.type);
    else sendJson(req, res, result.status, result.json);
  } else {
    sendJson(req, res, 200, result ?? { ok: true });
  }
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
      ctx.agent.stopAll();
      ctx.sockets.closeAll();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
