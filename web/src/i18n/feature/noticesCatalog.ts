import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './notices/en.json';

export const noticesCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'notices');
