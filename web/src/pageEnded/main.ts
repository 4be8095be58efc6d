import '../styles/index.css';
import { LOCALE_STORAGE_KEY } from '../i18n/locales';
import { showPageEnded, type Invoke } from './show';

function storedLocale(): string | null {
  try {
    return window.localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function shellInvoke(): Invoke | null {
  const invoke = window.hostBridge?.core?.invoke;
  return typeof invoke === 'function' ? invoke : null;
}

showPageEnded(document, {
  storedLocale: storedLocale(),
  language: navigator.languages?.[0] ?? navigator.language,
  invoke: shellInvoke(),
  // The app's start page, in place of this one.
  reload: () => location.replace('index.html'),
});
