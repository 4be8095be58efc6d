import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './b/en.json';

export const catalogB = createFeatureCatalog<keyof typeof en>({ en }, 'b');
