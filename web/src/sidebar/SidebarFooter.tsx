import type { View } from '../shell/view';
import { MARK_URL } from '../assets/brandAssets';
import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { useI18n } from '../i18n/useI18n';
import { Icon } from '../shared/icons/Icon';
import { Menu } from '../shared/menu/Menu';
import { useMenuButton } from '../shared/menu/useMenuButton';
import { AttentionBadge } from './Marks';
import type { ShowView } from './types';
import { keyHint } from '../boot/keys';
import type { Updater } from '../settings/useUpdater';
import { UpdateBanner } from '../settings/UpdateBanner';
import { UpdateCheck } from './UpdateCheck';

interface Props {
  view: View;
  attention: number;
  inboxUnlocked: boolean;
  updater: Updater;
  onShowView: ShowView;
}

export function SidebarFooter({ view, attention, inboxUnlocked, updater, onShowView }: Props) {
  const { t } = useI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const menu = useMenuButton();
  const item = (target: Parameters<ShowView>[0], label: string, extra?: React.ReactNode) => (
    <button
      type="button"
      role="menuitem"
      className={view === target ? 'current' : ''}
      onClick={() => {
        menu.close();
        onShowView(target, target === 'settings' ? 'appearance' : undefined);
      }}
    >
      {label}
      {extra}
    </button>
  );
  return (
    <div className="sidebar-footer">
      <UpdateBanner updater={updater} />
      {menu.open && (
        <Menu className="account-menu" data-testid="account-menu" trigger={menu.trigger} onClose={menu.close}>
          <div className="muted menu-note">{t('sidebar.localMode')}</div>
          {item('inbox', t('sidebar.inbox'), <AttentionBadge count={attention} />)}
          {item('integrations', t('sidebar.connectors'))}
          <hr />
          {item('settings', t('sidebar.settings'), <span className="menu-hint">{keyHint('⌘ ,')}</span>)}
          {item('scheduled', t('sidebar.automations'))}
          {item('audit', t('sidebar.activity'))}
        </Menu>
      )}
      <div className="footer-row">
        <button type="button" className="account-row" {...menu.button}>
          <img src={MARK_URL} width={18} height={18} alt="" />
          <span>{t('sidebar.localWorkspace')}</span>
        </button>
        {inboxUnlocked && (
          <button
            type="button"
            className="inbox-chip"
            data-testid="inbox-chip"
            title={attention > 0 ? tb('sidebar.inboxAttention', { count: attention }) : t('sidebar.inbox')}
            onClick={() => {
              menu.close();
              onShowView('inbox');
            }}
          >
            <Icon name="inbox" />
            {attention > 0 && <span className="attention-badge">{attention > 99 ? '99+' : attention}</span>}
          </button>
        )}
      </div>
      <UpdateCheck updater={updater} />
      <div className="footer-row">
        <button
          type="button"
          className="sidebar-settings"
          title={t('sidebar.settings')}
          onClick={() => onShowView('settings', 'appearance')}
        >
          <Icon name="gear" />
          {t('sidebar.settings')}
        </button>
      </div>
    </div>
  );
}
