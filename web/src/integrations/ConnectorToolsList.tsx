import { useState } from 'react';
import { updateConnectorTools } from '../api/connectors';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { toolDescription, toolName } from './connectorText';
import type { Connector, ConnectorTool } from './types';

/** Switches one tool and reloads; failures show up on the next reload. */
export function switchTool(connector: Connector, tool: ConnectorTool, enabled: boolean, onChanged: () => void) {
  updateConnectorTools(connector.name, { [tool.name]: enabled })
    .catch(() => undefined)
    .finally(onChanged);
}

export function ConnectorToolsList({ connector, onChanged }: { connector: Connector; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const tools = connector.tools ?? [];
  if (tools.length === 0) return null;
  const enabled = tools.filter((tool) => tool.enabled).length;
  return (
    <section className="tools-list" data-testid="connector-tools">
      <button className="tools-list-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className={open ? 'chevron open' : 'chevron'}>›</span> {t('common.tools')}{' '}
        <span className="integrations-muted">{t('tools.enabledCount', { enabled, total: tools.length })}</span>
      </button>
      {open &&
        tools.map((tool) => (
          <label
            key={tool.name}
            className="tool-switch-row"
            title={`${toolName(tool, locale)} — ${toolDescription(tool, connector, locale, t)}`}
          >
            <input
              type="checkbox"
              checked={Boolean(tool.enabled)}
              onChange={(e) => switchTool(connector, tool, e.target.checked, onChanged)}
            />
            <span>{toolName(tool, locale)}</span>
            <span className="badge">{tool.kind === 'write' ? t('tools.asksFirst') : t('tools.read')}</span>
          </label>
        ))}
    </section>
  );
}
