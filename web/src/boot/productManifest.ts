import { LOCALES, LOCALIZED_PRODUCT_NAMES, type Locale } from '../i18n/locales';
import { MAIN_CATALOG } from '../i18n/mainCatalog';

const slogans = Object.fromEntries(LOCALES.map((code) => [code, MAIN_CATALOG[code]['brand.slogan']])) as Record<Locale, string>;

export const productManifest = Object.freeze({
  schemaVersion: 1,
  productName: 'Tenvora',
  localizedProductNames: LOCALIZED_PRODUCT_NAMES,
  chineseName: '泰沃拉',
  positioning: 'AI Workspace',
  slogan: 'One place. All your work.',
  localizedSlogans: Object.freeze(slogans),
  company: 'Kalvereth',
  website: 'https://tenvora.example',
  websiteLabel: 'tenvora.example',
  bundleIdentifier: 'org.kalvereth.tenvora',
  stateDirectoryName: 'tenvora',
  defaultScratchDirectory: '~/Tenvora',
  // SHA-256 of icons/mark.svg, the source the mark is rendered from.
  sourceLogoSha256: 'adb65f27ea68cd29e4f01cda1aeec2081946c50c5f86ad1005c0dfd1bcba6381',
  cloudSignInEnabled: false,
  supportedLocales: LOCALES,
  upstreamRepository: 'https://git.tenvora.example/tenvora/desktop',
  updater: Object.freeze({
    enabled: true,
    // SHA-256 of the updater's public key text (the Base64 of its minisign key file).
    publicKeySha256: '0475de5d6099f6ab904ff4205af887992c6747dfafbc032db59b474ee9cbbe61',
    endpoints: Object.freeze(['https://updates.tenvora.example/latest.json']),
  }),
});
