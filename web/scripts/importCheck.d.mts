export function checkImports(root: string, readme: string): { problems: string[]; modules: number; folders: number };
