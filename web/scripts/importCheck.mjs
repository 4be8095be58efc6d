// The import check behind `npm run lint` (check-import-cycles.mjs runs it on src/):
// - Modules: none imports itself through others, so that any of them can be loaded (and lazily
//   split) on its own.
// - Folders: each stands on a floor of the table in the README ("| floor | folder | ..."), and a
//   module imports only from its own folder or from folders on lower floors; files directly in
//   src/ (the page's entry) stand above every floor.
// Type-only, side-effect and lazy (`import()`) imports count like any other.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];
const IMPORT = /(?:^\s*(?:import|export)\s[^'"]*?from\s*|^\s*import\s*|\bimport\(\s*)['"]([^'"]+)['"]/gm;
const ENTRY = '';

function allFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? allFiles(full) : [full];
  });
}

/** Each module of `root` with the files of `root` it imports. */
function importGraph(root) {
  const files = new Set(allFiles(root));
  const resolve = (from, spec) => {
    if (!spec.startsWith('.')) return null;
    const base = path.resolve(path.dirname(from), spec);
    return EXTENSIONS.map((ext) => base + ext).find((candidate) => files.has(candidate)) ?? null;
  };
  const modules = [...files].filter((file) => /\.tsx?$/.test(file));
  const imports = new Map(
    modules.map((file) => [
      file,
      [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((m) => resolve(file, m[1])).filter(Boolean),
    ]),
  );
  return { files, imports };
}

/** Tarjan's strongly connected components of more than one node, each sorted. */
function circles(nodes, next) {
  let index = 0;
  const order = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  function visit(v) {
    order.set(v, index);
    low.set(v, index++);
    stack.push(v);
    onStack.add(v);
    for (const w of next(v)) {
      if (!order.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), order.get(w)));
    }
    if (low.get(v) !== order.get(v)) return;
    const component = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1) found.push(component.sort());
  }
  for (const v of nodes) if (!order.has(v)) visit(v);
  return found;
}

/** The floor table: the first table whose head names "floor" and "folder"; each row `| n | `src/x/` | ... |`. */
function readFloors(readme) {
  if (!existsSync(readme)) return { floors: new Map(), problems: [`${readme} is missing: no folder has a floor`] };
  const lines = readFileSync(readme, 'utf8').split('\n');
  const cells = (line) => line.split('|').slice(1, -1).map((cell) => cell.trim());
  const head = lines.findIndex((line) => line.startsWith('|') && cells(line)[0] === 'floor' && cells(line)[1] === 'folder');
  const floors = new Map();
  if (head < 0) return { floors, problems: [`${readme} has no table headed "| floor | folder |"`] };
  const problems = [];
  for (const line of lines.slice(head + 2)) {
    if (!line.startsWith('|')) break;
    const [floor, folder] = cells(line);
    const name = /^`src\/([^/`]+)\/`$/.exec(folder)?.[1];
    if (!/^\d+$/.test(floor) || !name) problems.push(`README floor table: cannot read the row ${line}`);
    else floors.set(name, Number(floor));
  }
  return { floors, problems };
}

/** What is wrong with the imports of `root` against the floors `readme` states, with the counts checked. */
export function checkImports(root, readme) {
  const show = (file) => path.relative(root, file);
  const folderOf = (file) => {
    const parts = show(file).split(path.sep);
    return parts.length > 1 ? parts[0] : ENTRY;
  };
  const floorOf = (folder) => (folder === ENTRY ? Infinity : floors.get(folder));
  const name = (folder) => (folder === ENTRY ? 'src/' : `src/${folder}/`);

  const { files, imports } = importGraph(root);
  const problems = circles(imports.keys(), (file) => imports.get(file).filter((t) => imports.has(t))).map(
    (circle) => `import circle: ${circle.map(show).join(' → ')}`,
  );

  const { floors, problems: tableProblems } = readFloors(readme);
  problems.push(...tableProblems);
  const folders = new Set([...files].map(folderOf).filter((folder) => folder !== ENTRY));
  for (const folder of [...folders].sort()) {
    if (!floors.has(folder)) problems.push(`src/${folder}/ has no floor in the README's floor table`);
  }
  for (const folder of [...floors.keys()].sort()) {
    if (!folders.has(folder)) problems.push(`the README's floor table names src/${folder}/, which does not exist`);
  }

  const folderImports = new Map();
  const upward = [];
  for (const [file, targets] of imports) {
    const from = folderOf(file);
    for (const target of targets.filter((t) => folderOf(t) !== from)) {
      const to = folderOf(target);
      folderImports.set(from, (folderImports.get(from) ?? new Set()).add(to));
      const [fromFloor, toFloor] = [floorOf(from), floorOf(to)];
      if (fromFloor === undefined || toFloor === undefined || toFloor < fromFloor) continue;
      upward.push(`${show(file)} imports ${show(target)}: ${name(to)} (floor ${toFloor}) is not below ${name(from)} (floor ${fromFloor})`);
    }
  }
  for (const loop of circles(folderImports.keys(), (folder) => [...(folderImports.get(folder) ?? [])])) {
    problems.push(`folder loop: ${loop.map(name).join(' ⇄ ')}`);
  }
  problems.push(...upward.sort());
  return { problems, modules: imports.size, folders: folders.size };
}
