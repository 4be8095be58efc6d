import { describe, expect, it } from 'vitest';
import { productManifest } from '../../src/boot/productManifest';
import { MAIN_CATALOG } from '../../src/i18n/mainCatalog';

describe('productManifest', () => {
  it('names the product per locale and carries each locale slogan', () => {
    expect(productManifest.supportedLocales).toEqual([
      'en',
      'zh-Hans',
      'zh-Hant',
      'ja',
      'ko',
      'fr',
      'pt',
      'es',
      'hi',
      'id',
    ]);
    for (const code of productManifest.supportedLocales) {
      expect(productManifest.localizedSlogans[code]).toBe(MAIN_CATALOG[code]!['brand.slogan']);
      expect(productManifest.localizedProductNames[code]).toBe(MAIN_CATALOG[code]!['brand.localName']);
    }
    expect(productManifest.localizedProductNames['zh-Hans']).toBe('泰沃拉');
    expect(productManifest.localizedProductNames['zh-Hant']).toBe('泰渥拉');
    expect(productManifest.cloudSignInEnabled).toBe(false);
    expect(Object.isFrozen(productManifest)).toBe(true);
  });
});
