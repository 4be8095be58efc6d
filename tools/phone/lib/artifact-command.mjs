// The connected phone's line command for a file it was offered:
//   {"fetch_artifact":{"artifact_id","out_dir"}}
//     -> {"artifact":{artifact_id, path, size, sha256}} once downloaded from the relay and decrypted
//     -> {"artifact":{artifact_id, error}} when it was not offered, not downloaded or does not open
// The offer is the "artifact.created" event the phone received; the decrypted file gets a name the
// tool chooses inside out_dir, and the downloaded ciphertext is removed on every path.
import { randomBytes } from 'node:crypto';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { decryptArtifactFile } from './artifact.mjs';
import { downloadArtifact } from './artifact-download.mjs';

const FIELDS = ['artifact_id', 'out_dir'];

// A request object -> { artifactId, outDir }, or null when it is not this command. Throws a clear
// error for the command in the wrong shape.
export function parseArtifactCommand(request) {
  if (request === null || typeof request !== 'object' || !('fetch_artifact' in request)) return null;
  if (Object.keys(request).length !== 1) throw new Error('fetch_artifact: one command per line');
  const args = request.fetch_artifact;
  if (args === null || typeof args !== 'object' || Array.isArray(args)) throw new Error('fetch_artifact must be an object');
  for (const key of Object.keys(args)) if (!FIELDS.includes(key)) throw new Error(`fetch_artifact: unknown field ${key}`);
  for (const key of FIELDS) {
    if (typeof args[key] !== 'string' || args[key] === '') throw new Error(`fetch_artifact: ${key} is required`);
  }
  return { artifactId: args.artifact_id, outDir: args.out_dir };
}

// The offers received so far, by artifact id; the first offer of an id is the one kept.
export function createArtifactShelf() {
  const offers = new Map();
  return {
    remember(event) {
      if (event?.type !== 'artifact.created') return;
      const id = event.payload.artifact_id;
      if (!offers.has(id)) offers.set(id, { sessionId: event.session_id, payload: event.payload });
    },
    offer: (artifactId) => offers.get(artifactId),
  };
}

// Downloads and decrypts one offered file. `link`: { phone, desktop, routeId, token, ca };
// `download` takes downloadArtifact's arguments (replaced in tests).
export async function fetchOfferedArtifact({ shelf, link, artifactId, outDir, download = downloadArtifact }) {
  const offer = shelf.offer(artifactId);
  if (!offer) return { artifact: { artifact_id: artifactId, error: 'no "artifact.created" offered this artifact' } };
  const fetched = join(outDir, `download-${randomBytes(8).toString('hex')}.tva1`);
  try {
    await download({
      downloadUrl: offer.payload.download_url,
      ca: link.ca,
      phone: link.phone,
      capability: { routeId: link.routeId, token: link.token },
      artifactId,
      outPath: fetched,
    });
    const opened = decryptArtifactFile({
      phone: link.phone, desktop: link.desktop, routeId: link.routeId, sessionId: offer.sessionId, payload: offer.payload, inPath: fetched, outDir,
    });
    return { artifact: { artifact_id: artifactId, ...opened } };
  } catch (err) {
    return { artifact: { artifact_id: artifactId, error: err.message } };
  } finally {
    rmSync(fetched, { force: true });
  }
}
