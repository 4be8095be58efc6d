import { useState } from 'react';
import { connectMcp, deleteMcpServer, getMcpTools, patchMcpServer, signoutMcp } from '../api/mcp';
import { integrationsCatalog } from '../i18n/feature/integrationsCatalog';
import { useLocale } from '../i18n/useI18n';
import { mcpRowParts } from './connectorText';
import type { McpServer } from './types';

type Tools = { ok: true; tools: Array<{ name: string; description?: string }> } | { ok: false; error: string };

export function McpServerRow({ server, onChanged }: { server: McpServer; onChanged: () => void }) {
  const t = integrationsCatalog.useFeatureI18n();
  const locale = useLocale();
  const [tools, setTools] = useState<Tools | null>(null);
  const [loading, setLoading] = useState(false);
  const act = (request: Promise<unknown>) => {
    request.catch(() => undefined).finally(onChanged);
  };
  const oauth = server.auth === 'oauth';

  const toggleTools = async () => {
    if (tools) return setTools(null);
    setLoading(true);
    try {
      const answer = await getMcpTools(server.name);
      setTools(
        answer?.ok
          ? { ok: true, tools: answer.tools ?? [] }
          : { ok: false, error: answer?.error || t('common.connectFailed') },
      );
    } catch {
      setTools({ ok: false, error: t('common.connectFailed') });
    } finally {
      setLoading(false);
    }
  };

  return (
    <div className="mcp-row" data-server={server.name}>
      <label className="switch" title={t('mcp.enableServer')}>
        <input
          type="checkbox"
          aria-label={t('mcp.enableServer')}
          checked={Boolean(server.enabled)}
          onChange={() => act(patchMcpServer(server.name, { enabled: !server.enabled }))}
        />
      </label>
      <div className="mcp-row-text">
        <strong>{server.name}</strong>
        <small className="integrations-muted mcp-row-parts">{mcpRowParts(server, t)}</small>
        {server.last_error && server.status !== 'connected' && (
          <small className="integrations-error">{server.last_error}</small>
        )}
        {tools &&
          (tools.ok ? (
            <div className="chips">
              {tools.tools.length === 0 && <span className="integrations-muted">{t('mcp.noTools')}</span>}
              {tools.tools.map((tool) => (
                <span
                  key={tool.name}
                  className="chip"
                  title={locale === 'en' ? tool.description : t('metadata.toolDescription', { connector: server.name })}
                >
                  {tool.name}
                </span>
              ))}
            </div>
          ) : (
            <small className="integrations-error">{tools.error}</small>
          ))}
      </div>
      {oauth && server.status === 'needs_auth' && (
        <button className="small-button" onClick={() => act(connectMcp(server.name))}>
          {t('common.signIn')}
        </button>
      )}
      {oauth && server.status === 'authorizing' && (
        <span className="integrations-muted">{t('mcp.waitingBrowser')}</span>
      )}
      {oauth && server.status === 'connected' && (
        <button className="small-button" onClick={() => act(signoutMcp(server.name))}>
          {t('common.signOut')}
        </button>
      )}
      <button className="small-button" onClick={() => void toggleTools()}>
        {loading ? '…' : tools ? t('mcp.hideTools') : t('common.tools')}
      </button>
      <button className="small-button" onClick={() => act(deleteMcpServer(server.name))}>
        {t('common.remove')}
      </button>
    </div>
  );
}
