import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './c/en.json';

export const catalogC = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./c/*.json', { eager: true })) as any,
);
