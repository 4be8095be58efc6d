import { describe, expect, it } from 'vitest';
import { checkImports } from '../../scripts/importCheck.mjs';

// Through a variable: the bundler turns `new URL('…', import.meta.url)` into an asset's address.
const here = import.meta.url;
const fixtures = new URL('../../scripts/fixtures/import-check/', here).pathname;
const check = (name: string) => checkImports(`${fixtures}${name}/src`, `${fixtures}${name}/README.md`).problems;

describe('the import check', () => {
  it('passes a tree whose folders import only from lower floors, in every form of import', () => {
    expect(check('ordered')).toEqual([]);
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
  ])('fails %s', (name, problems) => {
    expect(check(name)).toEqual(problems);
  });
});
