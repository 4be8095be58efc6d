import { useCallback, useEffect, useState } from 'react';
import { addMcpServer, connectMcp, getMcpServers, reloadMcp } from '../api/mcp';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { MCP_EXAMPLE, MCP_PRESETS, parseMcpPaste } from './connectorText';
import { McpServerRow } from './McpServerRow';
import type { IntegrationsTiming } from './timing';
import type { McpServer } from './types';
import { Icon } from '../shared/icons/Icon';

export function McpServersTab({ timing }: { timing: IntegrationsTiming }) {
  const t = integrationsCatalog.useFeatureI18n();
  const [servers, setServers] = useState<McpServer[]>([]);
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState(MCP_EXAMPLE);
  const [error, setError] = useState('');
  const load = useCallback(() => getMcpServers().then(setServers, () => setServers([])), []);
  useEffect(() => void load(), [load]);
  const authorizing = servers.some((s) => s.status === 'authorizing');
  useEffect(() => {
    if (!authorizing) return;
    const timer = setInterval(load, timing.mcpAuthorizingMs);
    return () => clearInterval(timer);
  }, [authorizing, load, timing.mcpAuthorizingMs]);

  const add = async () => {
    const parsed = parseMcpPaste(draft);
    if (!parsed.ok) {
      setError(t(parsed.key, { error: parsed.error ?? '' }));
      return;
    }
    setError('');
    for (const [name, config] of parsed.entries)
      await addMcpServer(name, config as Record<string, unknown>).catch(() => undefined);
    setAdding(false);
    void load();
  };
  const close = () => {
    setAdding(false);
    setError('');
  };
  const connectPreset = async (preset: (typeof MCP_PRESETS)[number]) => {
    await addMcpServer(preset.name, preset.config).catch(() => undefined);
    await connectMcp(preset.name).catch(() => undefined);
    void load();
  };
  const presets = MCP_PRESETS.filter((p) => !servers.some((s) => s.name === p.name));

  return (
    <div className="mcp-tab" data-testid="mcp-tab">
      <p className="integrations-muted">
        {t('mcp.help')} {t('mcp.changesApply')} —{' '}
        <button
          className="link-button"
          onClick={() =>
            reloadMcp()
              .catch(() => undefined)
              .finally(load)
          }
        >
          {t('mcp.reloadNow')}
        </button>
      </p>
      {servers.length === 0 && !adding ? (
        <p className="integrations-muted">
          {t('mcp.noneConfigured')}{' '}
          <button className="link-button" onClick={() => setAdding(true)}>
            {t('mcp.addServer')}
          </button>
        </p>
      ) : (
        servers.map((s) => <McpServerRow key={s.name} server={s} onChanged={load} />)
      )}
      {presets.map((p) => (
        <div key={p.name} className="mcp-preset" data-preset={p.name}>
          <strong>{p.label}</strong> <span className="integrations-muted">{t(p.blurbKey)}</span>
          <button className="small-button" onClick={() => void connectPreset(p)}>
            {t('common.connect')}
          </button>
        </div>
      ))}
      {adding ? (
        <div className="mcp-add-form">
          <label>
            {t('mcp.pasteJson')}
            <textarea
              rows={9}
              className="mono"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              spellCheck={false}
            />
          </label>
          <button className="primary-button" onClick={() => void add()}>
            {t('common.add')}
          </button>
          <button className="secondary-button" onClick={close}>
            {t('common.cancel')}
          </button>
        </div>
      ) : (
        servers.length > 0 && (
          <button className="secondary-button" onClick={() => setAdding(true)}>
            <Icon name="plus" size={14} /> {t('mcp.addServer')}
          </button>
        )
      )}
      {error && <p className="integrations-error">{error}</p>}
    </div>
  );
}
