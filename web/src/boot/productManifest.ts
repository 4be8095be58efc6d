import { LOCALES, LOCALIZED_PRODUCT_NAMES, type Locale } from '../i18n/locales';

// The main catalog's "brand.slogan" of each locale, written out: the catalogs of other locales
// load only when needed, and the manifest must not wait for them.
const slogans: Record<Locale, string> = {
  en: 'One place. All your work.',
  'zh-Hans': '一个地方，搞定所有工作。',
  'zh-Hant': '一個地方，搞定所有工作。',
  ja: 'ひとつの場所に、すべての仕事を。',
  ko: '한곳에서. 모든 업무를.',
  fr: 'Un seul endroit. Tout votre travail.',
  pt: 'Um só lugar. Todo o seu trabalho.',
  es: 'Un solo lugar. Todo tu trabajo.',
  hi: 'एक जगह। आपका सारा काम।',
  id: 'Satu tempat. Semua pekerjaan Anda.',
};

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
