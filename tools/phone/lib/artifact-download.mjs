// The phone's download of an artifact from the relay: a signed GET naming the artifact, the
// body streamed to a file.
import { randomBytes } from 'node:crypto';
import { createWriteStream, rmSync } from 'node:fs';
import { request } from 'node:https';
import { pipeline } from 'node:stream/promises';
import { encode as b64 } from './base64url.mjs';
import { signRelayRequest } from './auth.mjs';

export class DownloadRefusal extends Error {
  constructor(status, code) {
    super(`Relay artifact download failed (${code ?? status})`);
    this.status = status;
    this.code = code;
  }
}

// phone: an identity (its seed signs); capability: { routeId, token }. -> { path, size }
export function downloadArtifact({ downloadUrl, ca, phone, capability, artifactId, outPath, now = Date.now }) {
  const url = new URL(downloadUrl);
  const timestamp = String(now());
  const nonce = b64(randomBytes(16));
  const signature = signRelayRequest({ seed: phone.identitySeed, method: 'GET', path: url.pathname, routeId: capability.routeId, role: 'mobile', timestamp, nonce, body: Buffer.alloc(0) });
  const headers = {
    authorization: `Bearer ${capability.token}`,
    'X-Tenvora-Route-Id': capability.routeId,
    'X-Tenvora-Role': 'mobile',
    'X-Tenvora-Timestamp': timestamp,
    'X-Tenvora-Nonce': nonce,
    'X-Tenvora-Signature': signature,
    'X-Tenvora-Artifact-Id': artifactId,
  };
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'GET', ca, agent: false, headers }, (res) => {
      if (res.statusCode !== 200) {
        let text = '';
        res.on('data', (c) => { text += c; });
        res.on('end', () => {
          let code;
          try { code = JSON.parse(text)?.error?.code; } catch { code = undefined; }
          reject(new DownloadRefusal(res.statusCode, code));
        });
        return;
      }
      let size = 0;
      res.on('data', (c) => { size += c.length; });
      pipeline(res, createWriteStream(outPath, { mode: 0o600 })).then(() => resolve({ path: outPath, size }), (err) => {
        rmSync(outPath, { force: true });
        reject(err);
      });
    });
    req.on('error', reject);
    req.end();
  });
}
