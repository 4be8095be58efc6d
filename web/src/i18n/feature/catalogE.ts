import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './e/en.json';

export const catalogE = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./e/*.json', { eager: true })) as any,
);
