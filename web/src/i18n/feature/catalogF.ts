import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './f/en.json';

export const catalogF = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./f/*.json', { eager: true })) as any,
);
