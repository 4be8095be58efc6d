// The connector screens and the MCP tab arrive when first opened.
import { lazyScreen } from '../shared/lazy/lazyScreen';

export const AvailableConnector = lazyScreen(() => import('./AvailableScreen').then((m) => m.AvailableScreen), 'panel');
export const AccountsConnector = lazyScreen(() => import('./AccountsScreen').then((m) => m.AccountsScreen), 'panel');
export const ConnectedConnector = lazyScreen(() => import('./ConnectedScreen').then((m) => m.ConnectedScreen), 'panel');
export const SlackConnector = lazyScreen(() => import('./SlackScreen').then((m) => m.SlackScreen), 'panel');
export const GithubConnector = lazyScreen(() => import('./GithubScreen').then((m) => m.GithubScreen), 'panel');
export const GmailConnector = lazyScreen(() => import('./GoogleAccountsScreen').then((m) => m.GmailScreen), 'panel');
export const CalendarConnector = lazyScreen(
  () => import('./GoogleAccountsScreen').then((m) => m.CalendarScreen),
  'panel',
);
export const HubspotConnector = lazyScreen(() => import('./HubspotScreen').then((m) => m.HubspotScreen), 'panel');
export const McpServersPanel = lazyScreen(() => import('./McpServersTab').then((m) => m.McpServersTab), 'panel');
