import { useEffect, useState } from 'react';
import { setPdfSettings } from '../api/settings';
import { useI18n } from '../i18n/useI18n';
import { clampEntry } from './providerLogic';

interface PdfSettings {
  pdf_fallback: string;
  pdf_max_pages: number;
  pdf_max_mb: number;
}

const DEFAULTS: PdfSettings = { pdf_fallback: 'text', pdf_max_pages: 20, pdf_max_mb: 10 };

export function readPdfSettings(s: Record<string, any> | null): PdfSettings {
  return {
    pdf_fallback: typeof s?.pdf_fallback === 'string' && s.pdf_fallback ? s.pdf_fallback : DEFAULTS.pdf_fallback,
    pdf_max_pages: typeof s?.pdf_max_pages === 'number' ? s.pdf_max_pages : DEFAULTS.pdf_max_pages,
    pdf_max_mb: typeof s?.pdf_max_mb === 'number' ? s.pdf_max_mb : DEFAULTS.pdf_max_mb,
  };
}

export function TokenSavingsCard({ firstRead }: { firstRead: Promise<Record<string, any>> }) {
  const { t } = useI18n();
  const [pdf, setPdf] = useState<PdfSettings | null>(null);
  useEffect(() => {
    firstRead.then(
      (s) => setPdf(readPdfSettings(s)),
      () => setPdf(DEFAULTS),
    );
  }, [firstRead]);
  if (!pdf) return null;
  const change = <K extends keyof PdfSettings>(key: K, value: PdfSettings[K]) => {
    setPdf((p) => (p ? { ...p, [key]: value } : p));
    void setPdfSettings({ [key]: value }).catch(() => undefined);
  };
  return (
    <section className="settings-card" data-testid="token-savings">
      <h3>{t('models.tokenSavings')}</h3>
      <p className="muted">{t('models.tokenSavingsHelp')}</p>
      <div className="settings-row">
        <span>{t('models.pdfFallback')}</span>
        <span className="segmented" role="group">
          {(['text', 'images'] as const).map((value) => (
            <button
              key={value}
              type="button"
              aria-pressed={pdf.pdf_fallback === value}
              onClick={() => change('pdf_fallback', value)}
            >
              {value === 'text' ? t('models.extractText') : t('models.sendPageImages')}
            </button>
          ))}
        </span>
      </div>
      <p className="muted">{t('models.pdfFallbackHelp')}</p>
      <label className="settings-row">
        <span>{t('models.maxPages')}</span>
        <input
          type="number"
          min={1}
          max={100}
          data-testid="pdf-max-pages"
          value={pdf.pdf_max_pages}
          onChange={(e) => change('pdf_max_pages', clampEntry(e.target.value, 20, 1, 100))}
        />
      </label>
      <label className="settings-row">
        <span>{t('models.maxSize')}</span>
        <input
          type="number"
          min={1}
          max={10}
          data-testid="pdf-max-mb"
          value={pdf.pdf_max_mb}
          onChange={(e) => change('pdf_max_mb', clampEntry(e.target.value, 10, 1, 10))}
        />
        <span>MB</span>
      </label>
      <p className="muted">{t('models.pdfLimitsHelp')}</p>
    </section>
  );
}
