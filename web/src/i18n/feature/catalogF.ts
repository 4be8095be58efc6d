import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './f/en.json';

export const catalogF = createFeatureCatalog<keyof typeof en>({ en }, 'f');
