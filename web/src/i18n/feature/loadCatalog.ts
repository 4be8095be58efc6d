import { LOCALES } from '../locales';

type Modules = Record<string, { default: Record<string, string> }>;

// Arranges one catalog's locale files ("<dir>/<code>.json") in the picker order.
export function catalogFromModules(modules: Modules): Record<string, Record<string, string>> {
  const byCode = new Map(Object.entries(modules).map(([path, mod]) => [path.replace(/^.*\/|\.json$/g, ''), mod.default]));
  const catalog: Record<string, Record<string, string>> = {};
  for (const code of LOCALES) if (byCode.has(code)) catalog[code] = byCode.get(code)!;
  for (const [code, messages] of byCode) if (!(code in catalog)) catalog[code] = messages;
  return catalog;
}
