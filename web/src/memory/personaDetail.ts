export interface Recommendation {
  kind?: string;
  ref?: string;
  tier?: string;
  reason?: string;
  connected?: boolean;
}

export interface DefaultConnection {
  connector: string;
  enabled?: boolean;
  connected?: boolean;
}

export interface PersonaDetail {
  name?: string;
  tagline?: string;
  icon?: string;
  enabled?: boolean;
  description?: string;
  tools?: string[];
  recommends?: Recommendation[];
  default_connections?: DefaultConnection[];
  recommended_models?: string[];
  default_permission_mode?: string;
  workspace?: string;
}

export interface ConnectorInfo {
  name: string;
  title?: string;
  logo?: string;
  brand_color?: string;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export const connectionTitle = (ref: string, connector?: ConnectorInfo) => connector?.title || capitalised(ref);

/** The badge of a recommendation: the listed connector, else the MCP glyph, else the ref as logo key. */
export function badgeFor(kind: string | undefined, ref: string, connector?: ConnectorInfo) {
  if (connector)
    return { logo: connector.logo ?? connector.name, brand_color: connector.brand_color, title: connector.title };
  return { logo: kind === 'mcp' ? 'mcp' : ref };
}

export const recommendationTag = (r: Recommendation) => (r.kind === 'mcp' ? 'MCP' : r.tier === 'core' ? 'core' : null);
