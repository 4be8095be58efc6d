import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './conversation/en.json';

export const conversationCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'conversation');
