// The provider setup state shared by the Settings > Models tab and onboarding.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getProviders, removeProvider, setProvider, verifyProvider } from '../api/providers';
import { useI18n } from '../i18n/useI18n';
import {
  formatLastUsed,
  hasTypedValue,
  initialFieldValues,
  orderProviders,
  secretFilled as allSecretsFilled,
  type ProviderRecord,
} from './providerLogic';
import { verifyErrorText } from './verifyErrorText';

export type VerifyState = { state: 'idle' | 'testing' | 'ok' } | { state: 'error'; msg: string };

export interface ProviderSetupTiming {
  backMs: number;
  savedMarkMs: number;
}

export const PROVIDER_SETUP_TIMING: ProviderSetupTiming = { backMs: 900, savedMarkMs: 1400 };

export interface StatusLine {
  ok: boolean;
  text: string;
}

const IDLE: VerifyState = { state: 'idle' };

export function useProviderSetup({
  onSaved,
  timing = PROVIDER_SETUP_TIMING,
}: { onSaved?: () => void; timing?: ProviderSetupTiming } = {}) {
  const { t, locale } = useI18n();
  const [providers, setProviders] = useState<ProviderRecord[]>([]);
  const [sel, setSel] = useState<string | null>(null);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [dirty, setDirty] = useState(false);
  const [verify, setVerify] = useState<VerifyState>(IDLE);
  const [showEndpoint, setShowEndpoint] = useState(false);
  const [keylessOk, setKeylessOk] = useState<Set<string>>(() => new Set());
  const [fieldSaved, setFieldSaved] = useState<string | null>(null);
  const unsaved = useRef<Record<string, Record<string, string>>>({});
  const backTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;

  const refreshProviders = useCallback(() => {
    getProviders().then(
      (list) => setProviders(Array.isArray(list) ? list : []),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    refreshProviders();
    return () => {
      if (backTimer.current) clearTimeout(backTimer.current);
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, [refreshProviders]);

  const ordered = useMemo(() => orderProviders(providers), [providers]);
  const info = sel ? providers.find((p) => p.name === sel) : undefined;
  const credentialed = Boolean(info?.configured && info?.needs_key);
  const savedState = (credentialed && !dirty) || verify.state === 'ok';
  const secretFilled = allSecretsFilled(info, fields);

  const setFieldValue = (key: string, value: string) => {
    setFields((f) => ({ ...f, [key]: value }));
    setDirty(true);
    setVerify(IDLE);
  };

  const keepCurrent = () => {
    if (sel && dirty) unsaved.current[sel] = fields;
  };

  const openProvider = (id: string) => {
    keepCurrent();
    const record = providers.find((p) => p.name === id);
    const kept = unsaved.current[id];
    setFields(record ? initialFieldValues(record, kept) : {});
    setSel(id);
    setDirty(hasTypedValue(kept));
    setVerify(IDLE);
    setShowEndpoint(false);
  };

  const backToGallery = () => {
    keepCurrent();
    setSel(null);
    setVerify(IDLE);
  };

  const cancelBackTimer = () => {
    if (backTimer.current) clearTimeout(backTimer.current);
    backTimer.current = null;
  };

  const afterSave = () => {
    refreshProviders();
    onSavedRef.current?.();
  };

  const runTestAndSave = async (): Promise<boolean> => {
    if (!sel || !info) return false;
    const id = sel;
    const values = fields;
    setVerify({ state: 'testing' });
    const answer = await verifyProvider(id, values).catch(() => ({ ok: false, error: 'unreachable' }));
    if (!answer?.ok) {
      const text = typeof answer?.error === 'string' && answer.error ? answer.error : "couldn't verify";
      setVerify({ state: 'error', msg: verifyErrorText(text, locale) });
      return false;
    }
    if (dirty || !info.configured) await setProvider(id, values).catch(() => undefined);
    if (!info.needs_key) setKeylessOk((s) => new Set(s).add(id));
    setVerify({ state: 'ok' });
    setDirty(false);
    delete unsaved.current[id];
    afterSave();
    cancelBackTimer();
    backTimer.current = setTimeout(() => {
      backTimer.current = null;
      delete unsaved.current[id];
      setSel(null);
      setVerify(IDLE);
    }, timing.backMs);
    return true;
  };

  const saveField = async (key: string) => {
    if (!sel || !info?.configured) return;
    const field = info.fields?.find((f) => f.key === key);
    if (!field || field.secret) return;
    const value = (fields[key] ?? '').trim();
    if (value === (info.values?.[key] ?? '').trim()) return;
    const answer = await setProvider(sel, { [key]: value }).catch(() => null);
    if (!answer?.ok) return;
    afterSave();
    setFieldSaved(key);
    if (savedTimer.current) clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setFieldSaved(null), timing.savedMarkMs);
  };

  const removeKey = async () => {
    if (!sel) return;
    const id = sel;
    await removeProvider(id).catch(() => undefined);
    delete unsaved.current[id];
    setKeylessOk((s) => {
      const next = new Set(s);
      next.delete(id);
      return next;
    });
    afterSave();
    setSel(null);
    setVerify(IDLE);
  };

  const statusFor = (p: ProviderRecord, { lastUsed = false }: { lastUsed?: boolean } = {}): StatusLine => {
    if (p.needs_key && p.configured) {
      const used =
        lastUsed && p.last_used_at
          ? ` · ${t('provider.used', { time: formatLastUsed(p.last_used_at, Date.now() / 1000, locale) })}`
          : '';
      return { ok: true, text: t('provider.connected') + used };
    }
    if (p.needs_key) return { ok: false, text: t('provider.notSetUp') };
    return keylessOk.has(p.name)
      ? { ok: true, text: t('provider.running') }
      : { ok: false, text: t('provider.noKeyNeeded') };
  };

  return {
    providers,
    ordered,
    refreshProviders,
    sel,
    info,
    fields,
    setFieldValue,
    dirty,
    verify,
    showEndpoint,
    setShowEndpoint,
    keylessOk,
    credentialed,
    savedState,
    secretFilled,
    openProvider,
    backToGallery,
    runTestAndSave,
    removeKey,
    saveField,
    fieldSaved,
    cancelBackTimer,
    statusFor,
  };
}

export type ProviderSetup = ReturnType<typeof useProviderSetup>;
