// The development update server: HTTPS on loopback with the development relay's test
// certificate, a release manifest at /latest.json, the signed archive, and a control API that
// makes each answer wrong in each way the desktop checks.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { fileURLToPath } from 'node:url';
import { EVIL_FAULTS, makeArchive } from './archives.mjs';
import { createSigner, releaseComment } from './minisign.mjs';

const CERTS = new URL('../../dev-relay/certs/', import.meta.url);
export const CA_PATH = fileURLToPath(new URL('ca.pem', CERTS));
// The platform key the desktop asks for: "linux-" and its processor.
export const PLATFORM = `linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`;
const OTHER_PLATFORM = PLATFORM === 'linux-x86_64' ? 'linux-aarch64' : 'linux-x86_64';

export const FAULTS = [
  'no_update', // 204 from the manifest
  'manifest_status', // 500 from the manifest
  'manifest_not_json',
  'older_version', // a version below the running one
  'bad_version', // a version that is not a semantic version
  'bad_pub_date',
  'no_notes',
  'flat', // url and signature directly in the manifest
  'missing_url', // flat form without url
  'missing_signature', // flat form without signature
  'missing_platform', // platforms without this application's key
  'bad_signature', // signed with the right key, but over other bytes
  'wrong_key', // signed with another key
  'garbled_signature', // not a minisign signature file
  'legacy_signature', // minisign's legacy (not prehashed) form: valid
  'rolled_back', // the older release's archive, validly signed as that release, offered as this one
  'other_platform', // the signature names another platform
  'unnamed_signature', // the trusted comment names no release
  'truncated_archive', // the declared length, then the connection is cut halfway
  'archive_status', // 404 from the archive
  'missing_app', // the archive does not hold the program
  ...EVIL_FAULTS,
];

function olderVersion() {
  return '0.1.14';
}

export async function startDevUpdateServer({ host = '127.0.0.1', port = 0, version = '0.2.0', notes = 'Bug fixes.', program = 'tenvora' } = {}) {
  const signer = createSigner();
  const other = createSigner();
  const state = { version, notes, faults: new Set(), requests: { manifest: 0, archive: 0 } };
  let origin = '';

  const release = () => {
    const faults = state.faults;
    const version = faults.has('rolled_back') ? olderVersion() : state.version;
    const archive = makeArchive({ program, version, faults });
    const comment = faults.has('unnamed_signature')
      ? 'dev update'
      : releaseComment(version, faults.has('other_platform') ? OTHER_PLATFORM : PLATFORM);
    const options = { comment, legacy: faults.has('legacy_signature') };
    let signature;
    if (faults.has('wrong_key')) signature = other.sign(archive, options);
    else if (faults.has('bad_signature')) signature = signer.sign(Buffer.concat([archive, Buffer.from('x')]), options);
    else if (faults.has('garbled_signature')) signature = Buffer.from('not a signature\n').toString('base64');
    else signature = signer.sign(archive, options);
    return { archive, signature };
  };
  // The archive and its signature are made once per state change, so every request of one
  // state sees the same bytes.
  let current = release();

  const manifest = () => {
    const f = state.faults;
    const body = {
      version: f.has('older_version') ? olderVersion() : f.has('bad_version') ? 'one.two' : state.version,
      pub_date: f.has('bad_pub_date') ? 'yesterday' : '2026-12-01T10:00:00Z',
    };
    if (!f.has('no_notes') && state.notes !== null) body.notes = state.notes;
    const entry = { url: `${origin}/archive/${encodeURIComponent(state.version)}.tar.gz`, signature: current.signature };
    if (f.has('missing_url')) delete entry.url;
    if (f.has('missing_signature')) delete entry.signature;
    if (f.has('flat') || f.has('missing_url') || f.has('missing_signature')) Object.assign(body, entry);
    else body.platforms = f.has('missing_platform') ? { 'darwin-aarch64': entry } : { [PLATFORM]: entry };
    return JSON.stringify(body);
  };

  const control = (req, res, path, body) => {
    if (req.method === 'GET' && path === '/__control/requests') return { ...state.requests };
    if (req.method === 'POST' && path === '/__control/state') {
      const wanted = body ? JSON.parse(body) : {};
      const unknown = (wanted.faults ?? []).filter((f) => !FAULTS.includes(f));
      if (unknown.length) {
        res.statusCode = 400;
        return { error: `unknown fault ${unknown.join(', ')}` };
      }
      if (wanted.version !== undefined) state.version = wanted.version;
      if (wanted.notes !== undefined) state.notes = wanted.notes;
      state.faults = new Set(wanted.faults ?? []);
      current = release();
      return { version: state.version, faults: [...state.faults] };
    }
    res.statusCode = 404;
    return { error: 'unknown control call' };
  };

  const handle = (req, res, body) => {
    const path = new URL(req.url, 'https://localhost').pathname;
    if (path.startsWith('/__control/')) {
      const reply = control(req, res, path, body);
      res.setHeader('content-type', 'application/json');
      return res.end(JSON.stringify(reply));
    }
    const f = state.faults;
    if (req.method === 'GET' && path === '/latest.json') {
      state.requests.manifest++;
      if (f.has('no_update')) return res.writeHead(204).end();
      if (f.has('manifest_status')) return res.writeHead(500).end('server error');
      res.setHeader('content-type', 'application/json');
      return res.end(f.has('manifest_not_json') ? '<html>' : manifest());
    }
    if (req.method === 'GET' && path === `/archive/${encodeURIComponent(state.version)}.tar.gz`) {
      state.requests.archive++;
      if (f.has('archive_status')) return res.writeHead(404).end('not found');
      const bytes = current.archive;
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': bytes.length });
      if (f.has('truncated_archive')) {
        res.write(bytes.subarray(0, Math.floor(bytes.length / 2)));
        return setTimeout(() => res.destroy(), 20);
      }
      return res.end(bytes);
    }
    res.writeHead(404).end('not found');
  };

  const server = createServer({
    cert: readFileSync(new URL('server.pem', CERTS)),
    key: readFileSync(new URL('server-key.pem', CERTS)),
  }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handle(req, res, Buffer.concat(chunks).toString('utf8')));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actual = server.address().port;
  origin = `https://localhost:${actual}`;
  return {
    origin,
    port: actual,
    pubkey: signer.pubkeyBase64,
    otherPubkey: other.pubkeyBase64,
    archive: () => current.archive,
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      signer.dispose();
      other.dispose();
    },
  };
}
