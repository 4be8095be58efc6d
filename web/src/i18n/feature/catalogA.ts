import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './a/en.json';

export const catalogA = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./a/*.json', { eager: true })) as any,
);
