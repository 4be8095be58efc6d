export interface ConnectorTool {
  name: string;
  label?: string;
  description?: string;
  kind?: string;
  enabled?: boolean;
}

export interface ConnectorField {
  key: string;
  label?: string;
  help?: string;
  placeholder?: string;
  secret?: boolean;
  required?: boolean;
}

export interface RecentSender {
  user_id: string;
  user_name?: string;
  chat_type?: string;
  team_id?: string;
  authorized?: boolean;
}

export interface ParkedMessage {
  id: string;
  user_id: string;
  user_name?: string;
  chat_id?: string;
  chat_name?: string;
  team_id?: string;
  text?: string;
  ts?: number;
}

export interface ConnectorAccount {
  account_id: string;
  name?: string;
  default?: boolean;
}

export interface Connector {
  name: string;
  title?: string;
  logo?: string;
  brand_color?: string;
  connected?: boolean;
  available?: boolean;
  auth?: string;
  account?: string;
  blurb?: string;
  about?: string;
  access?: string[];
  tools?: ConnectorTool[];
  fields?: ConnectorField[];
  instructions?: string[];
  mcp?: unknown;
  managed?: boolean;
  two_way?: boolean;
  channels?: boolean;
  allowed_users?: string[];
  allowed_user_names?: Record<string, string>;
  recent?: RecentSender[];
  unauthorized?: ParkedMessage[];
  accounts?: ConnectorAccount[];
  mode?: string;
  workspaces?: Array<{ team_id: string }>;
  portals?: unknown[];
}

export interface SlackStatus {
  signed_in?: boolean;
  relay?: { state?: string };
  teams?: Record<string, { token_ok?: boolean }>;
}

export interface Subscription {
  session_id: string;
  session_title?: string;
  agent?: string;
  channel: string;
  channel_name?: string;
  collision?: boolean;
}

export interface McpServer {
  name: string;
  enabled?: boolean;
  transport?: string;
  status?: string;
  tool_count?: number;
  requires_approval?: boolean;
  auth?: string;
  last_error?: string;
}
