import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './remote/en.json';

export const remoteCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'remote');
