import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './scheduled/en.json';

export const scheduledCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'scheduled');
