import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './c/en.json';

export const catalogC = createFeatureCatalog<keyof typeof en>({ en }, 'c');
