// Every period of the integrations page in one place, so tests can shorten them.
export interface IntegrationsTiming {
  pollMs: number;
  signInPollMs: number;
  mcpAuthorizingMs: number;
}

export const INTEGRATIONS_TIMING: IntegrationsTiming = { pollMs: 5000, signInPollMs: 2000, mcpAuthorizingMs: 2000 };
