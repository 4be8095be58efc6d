// Every REST family of the agent server.
import settings from './settings.mjs';
import workspaces from './workspaces.mjs';
import sessions from './sessions.mjs';
import providers from './providers.mjs';
import mcp from './mcp.mjs';
import cloud from './cloud.mjs';
import connectors from './connectors.mjs';
import personas from './personas.mjs';
import skills from './skills.mjs';
import inbox from './inbox.mjs';
import automations from './automations.mjs';
import memory from './memory.mjs';

export const REST_ROUTES = [
  ...settings,
  ...workspaces,
  ...sessions,
  ...providers,
  ...mcp,
  ...cloud,
  ...connectors,
  ...personas,
  ...skills,
  ...inbox,
  ...automations,
  ...memory,
];
