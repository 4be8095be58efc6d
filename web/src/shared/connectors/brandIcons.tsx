import type { ReactElement } from 'react';

export interface BrandIcon {
  label: string;
  glyph: ReactElement;
}

// Simple monograms stand in for the brands' marks; keys and labels are what the screens rely on.
const mono = (letters: string): ReactElement => (
  <text
    x="12"
    y="16.5"
    textAnchor="middle"
    fontSize={letters.length > 1 ? 10 : 14}
    fontWeight={700}
    fill="currentColor"
  >
    {letters}
  </text>
);
const line = (d: string): ReactElement => (
  <path d={d} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" />
);

const ENTRIES: Array<[string, string, ReactElement]> = [
  ['asana', 'Asana', mono('A')],
  ['box', 'Box', mono('b')],
  ['clickup', 'ClickUp', mono('C')],
  ['confluence', 'Confluence', mono('C')],
  ['datadog', 'Datadog', mono('D')],
  ['discord', 'Discord', mono('D')],
  ['dropbox', 'Dropbox', mono('D')],
  ['figma', 'Figma', mono('F')],
  ['github', 'GitHub', mono('G')],
  ['gitlab', 'GitLab', mono('G')],
  ['gmail', 'Gmail', mono('M')],
  ['google_calendar', 'Google Calendar', mono('31')],
  ['google_drive', 'Google Drive', mono('D')],
  ['hubspot', 'HubSpot', mono('H')],
  ['jira', 'Jira', mono('J')],
  ['linear', 'Linear', mono('L')],
  ['mixpanel', 'Mixpanel', mono('M')],
  ['notion', 'Notion', mono('N')],
  ['pagerduty', 'PagerDuty', mono('P')],
  ['posthog', 'PostHog', mono('P')],
  ['quickbooks', 'QuickBooks', mono('qb')],
  ['stripe', 'Stripe', mono('S')],
  ['telegram', 'Telegram', mono('T')],
  ['whatsapp', 'WhatsApp', mono('W')],
  ['zendesk', 'Zendesk', mono('Z')],
  ['slack', 'Slack', mono('#')],
  ['salesforce', 'Salesforce', mono('S')],
  ['outlook', 'Outlook', mono('O')],
  ['canva', 'Canva', mono('C')],
  ['attio', 'Attio', line('M6 18l6-12 6 12M8.5 13h7')],
  ['monday', 'monday.com', line('M5 16l3-8M11 16l3-8M18 16h0')],
  ['descript', 'Descript', line('M7 5h6a5 5 0 0 1 0 14H7z')],
  ['clay', 'Clay', line('M17 7a7 7 0 1 0 0 10')],
  ['close', 'Close', line('M6 6l12 12M18 6L6 18')],
  ['docusign', 'Docusign', line('M12 4v10M8 10l4 4 4-4M5 19h14')],
  ['amplitude', 'Amplitude', line('M4 18c3 0 4-12 8-12s5 12 8 12')],
  ['apollo', 'Apollo.io', line('M12 4l7 16M12 4L5 20M8 14h8')],
  ['hunter', 'Hunter', line('M7 5v14M17 5v14M7 12h10')],
  ['email', 'Email', line('M3 6h18v12H3zM3 6l9 7 9-7')],
  ['browser', 'Browser', line('M3 5h18v14H3zM3 9h18')],
  ['mcp', 'MCP', line('M8 8l-4 4 4 4M16 8l4 4-4 4M13 6l-2 12')],
];

export const BRAND_ICONS: Readonly<Record<string, BrandIcon>> = Object.freeze(
  Object.fromEntries(ENTRIES.map(([key, label, glyph]) => [key, { label, glyph }])),
);

export const FALLBACK_BRAND: BrandIcon = {
  label: 'Connector',
  glyph: line('M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4'),
};

export function brandIconFor(logo: unknown): BrandIcon {
  const key = typeof logo === 'string' ? logo.trim() : '';
  return Object.prototype.hasOwnProperty.call(BRAND_ICONS, key) ? BRAND_ICONS[key] : FALLBACK_BRAND;
}
