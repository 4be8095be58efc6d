import { useEffect, useState } from 'react';
import { MARK_URL } from '../assets/brandAssets';
import { invokeOptional, openExternal } from '../boot/bridge';
import { productManifest } from '../boot/productManifest';
import { useI18n } from '../i18n/useI18n';

export function ProductCard() {
  const { t } = useI18n();
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    invokeOptional('get_app_version').then((v) => live && setVersion(typeof v === 'string' ? v.trim() : ''));
    return () => void (live = false);
  }, []);
  return (
    <div className="settings-card product-card" data-testid="product-card">
      <img src={MARK_URL} width={44} height={44} alt="" />
      <div>
        <div className="product-name">
          <strong>{t('brand.localName')}</strong>{' '}
          <span className="product-positioning">· {t('brand.positioning')}</span>
        </div>
        <p className="muted">{t('brand.slogan')}</p>
        <p className="muted product-links">
          <a
            href={productManifest.website}
            onClick={(e) => {
              e.preventDefault();
              openExternal(productManifest.website);
            }}
          >
            {productManifest.websiteLabel}
          </a>
          {version && <span data-testid="app-version">{` · Version ${version}`}</span>}
        </p>
      </div>
    </div>
  );
}
