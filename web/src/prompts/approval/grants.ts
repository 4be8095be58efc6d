export interface Grant {
  tool: string;
  target: string;
  access: string;
}

/** The standing grants a scheduled task asks for. */
export function grantsOf(args: Record<string, any> | undefined): Grant[] {
  const list = Array.isArray(args?.permissions) ? args.permissions : [];
  return list
    .filter(
      (p: any) =>
        p && typeof p === 'object' && typeof p.tool === 'string' && p.tool && typeof p.target === 'string' && p.target,
    )
    .map((p: any) => ({
      tool: p.tool,
      target: p.target,
      access: typeof p.access === 'string' && p.access ? p.access : 'read',
    }));
}
