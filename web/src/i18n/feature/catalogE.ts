import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './e/en.json';

export const catalogE = createFeatureCatalog<keyof typeof en>({ en }, 'e');
