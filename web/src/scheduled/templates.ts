// The quick-start templates and how a chosen template becomes a new automation.
import type { scheduledCatalog } from '../i18n/feature/scheduledCatalog';
import { quickStartCron, type DayKey } from './cron';
import type { NewAutomation } from './NewAutomationForm';

type Key = (typeof scheduledCatalog.keys)[number];

export interface TemplateConnection {
  connector: string;
  whyKey: Key;
}

export interface AutomationTemplate {
  key: string;
  prefix: string;
  cadenceKey: Key;
  connections: TemplateConnection[];
  needsRepo?: boolean;
  needsChannel?: boolean;
  consent?: boolean;
  delivery?: boolean;
  day: DayKey;
  time: string;
}

export const AUTOMATION_TEMPLATES: readonly AutomationTemplate[] = [
  {
    key: 'github',
    prefix: 'template.github',
    cadenceKey: 'schedule.weekly',
    day: 'mon',
    time: '09:00',
    needsRepo: true,
    needsChannel: true,
    consent: true,
    connections: [
      { connector: 'slack', whyKey: 'template.github.slackWhy' },
      { connector: 'github', whyKey: 'template.github.githubWhy' },
    ],
  },
  {
    key: 'pipeline',
    prefix: 'template.pipeline',
    cadenceKey: 'schedule.weekly',
    day: 'mon',
    time: '09:00',
    needsChannel: true,
    consent: true,
    connections: [
      { connector: 'slack', whyKey: 'template.pipeline.slackWhy' },
      { connector: 'hubspot', whyKey: 'template.pipeline.hubspotWhy' },
    ],
  },
  {
    key: 'brief',
    prefix: 'template.brief',
    cadenceKey: 'schedule.daily',
    day: 'daily',
    time: '08:00',
    delivery: true,
    connections: [
      { connector: 'google_calendar', whyKey: 'template.brief.calendarWhy' },
      { connector: 'gmail', whyKey: 'template.brief.gmailWhy' },
    ],
  },
  { key: 'news', prefix: 'template.news', cadenceKey: 'schedule.daily', day: 'daily', time: '08:00', connections: [] },
  {
    key: 'inboxdigest',
    prefix: 'template.inbox',
    cadenceKey: 'schedule.weekdays',
    day: 'weekdays',
    time: '09:00',
    connections: [{ connector: 'gmail', whyKey: 'template.inbox.gmailWhy' }],
  },
  {
    key: 'cleanup',
    prefix: 'template.cleanup',
    cadenceKey: 'schedule.weekly',
    day: 'fri',
    time: '17:30',
    connections: [],
  },
];

export interface Recipe {
  repo: string;
  channel: string;
  deliver: 'app' | 'slack';
  consent: boolean;
  day: string;
  time: string;
}

type Translate = (key: Key, values?: Record<string, string | number>) => string;

export const templateText = (t: AutomationTemplate, part: 'title' | 'blurb', te: Translate) =>
  te(`${t.prefix}.${part}` as Key);

export function templateRecord(template: AutomationTemplate, recipe: Recipe, te: Translate): NewAutomation {
  const instructionsKey = (
    template.delivery
      ? `${template.prefix}.${recipe.deliver === 'slack' ? 'instructionsSlack' : 'instructionsApp'}`
      : `${template.prefix}.instructions`
  ) as Key;
  const channel = recipe.channel.trim();
  return {
    title: templateText(template, 'title', te),
    instructions: te(instructionsKey, { repo: recipe.repo.trim() || te('quick.connectedRepository'), channel }),
    cron: quickStartCron(recipe.day, recipe.time),
    permissions:
      template.consent && recipe.consent && channel ? [{ tool: 'send_message', target: channel, access: 'write' }] : [],
  };
}

/** What still keeps the template from being created: missing connections, then a missing channel. */
export function creationGate(template: AutomationTemplate, connected: (name: string) => boolean, channel: string) {
  const missing = template.connections.filter((c) => !connected(c.connector)).map((c) => c.connector);
  return { missing, needsChannel: missing.length === 0 && Boolean(template.needsChannel) && channel.trim() === '' };
}
