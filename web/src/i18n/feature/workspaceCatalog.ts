import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './workspace/en.json';

export const workspaceCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'workspace');
