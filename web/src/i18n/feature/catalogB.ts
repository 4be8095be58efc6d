import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './b/en.json';

export const catalogB = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./b/*.json', { eager: true })) as any,
);
