import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './a/en.json';

export const catalogA = createFeatureCatalog<keyof typeof en>({ en }, 'a');
