// Throw-away minisign key pairs and signatures, made with the minisign command at run time.
// No secret key outlives the temporary folder it was made in.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The trusted comment that names the release a signature stands for: minisign's tab-separated
// "key:value" fields. The desktop refuses a signature naming another version or platform than
// the manifest's, so an older signed archive cannot pass for a newer release.
export function releaseComment(version, platform) {
  return `version:${version}\tplatform:${platform}`;
}

export function createSigner() {
  const dir = mkdtempSync(join(tmpdir(), 'dev-update-keys-'));
  const pub = join(dir, 'key.pub');
  const sec = join(dir, 'key.sec');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec], { stdio: 'ignore' });
  let count = 0;
  return {
    // Base64 of the public-key file, as the desktop's configuration carries it.
    pubkeyBase64: readFileSync(pub).toString('base64'),
    // Base64 of the signature file of `bytes`, as a release manifest carries it. A release is
    // signed with `releaseComment(version, platform)` as its trusted comment.
    sign(bytes, { legacy = false, comment = 'dev update' } = {}) {
      const file = join(dir, `data-${count++}`);
      writeFileSync(file, bytes);
      execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', sec, '-m', file, '-t', comment], {
        stdio: 'ignore',
      });
      const sig = readFileSync(`${file}.minisig`).toString('base64');
      rmSync(file, { force: true });
      rmSync(`${file}.minisig`, { force: true });
      return sig;
    },
    dispose() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
