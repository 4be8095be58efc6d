import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const scripts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../scripts');
const script = path.join(scripts, 'check-import-cycles.mjs');
const fixture = (name: string) => path.join(scripts, 'fixtures/import-check', name);

function check(name: string) {
  const run = spawnSync(
    process.execPath,
    [script, path.join(fixture(name), 'src'), path.join(fixture(name), 'README.md')],
    {
      encoding: 'utf8',
    },
  );
  return { status: run.status, errors: run.stderr.trim().split('\n').filter(Boolean) };
}

describe('the import check', () => {
  it('passes a tree whose folders import only from lower floors, in every form of import', () => {
    expect(check('ordered')).toEqual({ status: 0, errors: [] });
  });

  it.each([
    [
      'folder-loop',
      [
        'folder loop: src/high/ ⇄ src/low/',
        'low/a.ts imports high/c.ts: src/high/ (floor 2) is not below src/low/ (floor 1)',
      ],
    ],
    ['runs-up', ['low/a.ts imports high/b.ts: src/high/ (floor 2) is not below src/low/ (floor 1)']],
    ['runs-up-lazily', ['low/a.ts imports high/b.ts: src/high/ (floor 2) is not below src/low/ (floor 1)']],
    ['runs-up-by-type', ['low/a.ts imports high/b.ts: src/high/ (floor 2) is not below src/low/ (floor 1)']],
    ['same-floor', ['left/a.ts imports right/b.ts: src/right/ (floor 1) is not below src/left/ (floor 1)']],
    ['file-circle', ['import circle: low/a.ts → low/b.ts']],
    ['no-floor', ["src/extra/ has no floor in the README's floor table"]],
    ['stale-row', ["the README's floor table names src/gone/, which does not exist"]],
  ])('fails %s', (name, errors) => {
    expect(check(name)).toEqual({ status: 1, errors });
  });
});
