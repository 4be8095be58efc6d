import type { Locale } from './locales';
import { resolveLocale } from './resolveLocale';

/** The words of the menu-bar item's three entries, which the page hands to the shell. */
export interface TrayLabels {
  open: string;
  settings: string;
  quit: string;
}

const TRAY_LABELS: Readonly<Record<Locale, TrayLabels>> = Object.freeze({
  en: { open: 'Open Tenvora', settings: 'Settings', quit: 'Quit' },
  'zh-Hans': { open: '打开泰沃拉', settings: '设置', quit: '退出' },
  'zh-Hant': { open: '開啟泰渥拉', settings: '設定', quit: '結束' },
  ja: { open: 'Tenvora を開く', settings: '設定', quit: '終了' },
  ko: { open: 'Tenvora 열기', settings: '설정', quit: '종료' },
  fr: { open: 'Ouvrir Tenvora', settings: 'Paramètres', quit: 'Quitter' },
  pt: { open: 'Abrir o Tenvora', settings: 'Configurações', quit: 'Sair' },
  es: { open: 'Abrir Tenvora', settings: 'Ajustes', quit: 'Salir' },
  hi: { open: 'Tenvora खोलें', settings: 'सेटिंग्स', quit: 'बंद करें' },
  id: { open: 'Buka Tenvora', settings: 'Pengaturan', quit: 'Keluar' },
});

/** The entries' words for a locale code or any language tag, matched as the page matches every tag. */
export function trayLabels(locale: string): TrayLabels {
  return TRAY_LABELS[resolveLocale(locale)];
}
