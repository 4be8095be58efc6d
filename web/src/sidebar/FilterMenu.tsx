import type { RefObject } from 'react';
import { setNavLayout } from '../api/settings';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Menu } from '../shared/menu/Menu';
import type { AgentEntry, Layout } from './sidebarModel';

interface Props {
  layout: Layout;
  onLayout: (layout: Layout) => void;
  agents: AgentEntry[];
  filter: ReadonlySet<string>;
  onFilter: (filter: Set<string>) => void;
  trigger: RefObject<HTMLButtonElement | null>;
  onClose: () => void;
}

export function FilterMenu({ layout, onLayout, agents, filter, onFilter, trigger, onClose }: Props) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const choose = (next: Layout) => {
    onLayout(next);
    setNavLayout(next).catch(() => undefined);
  };
  const toggle = (id: string) => {
    const next = new Set(filter);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    onFilter(next);
  };
  return (
    <Menu className="filter-menu" trigger={trigger} onClose={onClose}>
      <div className="menu-heading">{t('sidebar.groupBy')}</div>
      {(['grouped', 'flat'] as const).map((option) => (
        <button
          key={option}
          type="button"
          role="menuitemradio"
          aria-checked={layout === option}
          onClick={() => choose(option)}
        >
          {layout === option ? '✓ ' : ''}
          {t(option === 'grouped' ? 'sidebar.persona' : 'sidebar.chronological')}
        </button>
      ))}
      {agents.length > 1 && (
        <>
          <div className="menu-heading">{t('sidebar.filterByFennimor')}</div>
          {agents.map((a) => (
            <label key={a.id} className="menu-check">
              <input type="checkbox" checked={filter.has(a.id)} onChange={() => toggle(a.id)} />
              {a.persona?.name ?? a.label}
            </label>
          ))}
          {filter.size > 0 && (
            <button type="button" onClick={() => onFilter(new Set())}>
              {t('sidebar.clear')}
            </button>
          )}
          <div className="muted menu-note">{tb('sidebar.noneChecked')}</div>
        </>
      )}
    </Menu>
  );
}
