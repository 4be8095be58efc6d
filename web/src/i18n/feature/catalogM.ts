import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './m/en.json';

export const catalogM = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./m/*.json', { eager: true })) as any,
);
