// Fails when src/ imports in a circle or against the floors of its folders (importCheck.mjs).
// Usage: node scripts/check-import-cycles.mjs [src folder] [README]
import path from 'node:path';
import { checkImports } from './importCheck.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(process.argv[2] ?? path.join(here, '../src'));
const readme = path.resolve(process.argv[3] ?? path.join(here, '../README.md'));

const { problems, modules, folders } = checkImports(root, readme);
if (problems.length > 0) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
console.log(`${modules} modules in ${folders} folders: no import circle, no import against the floors`);
