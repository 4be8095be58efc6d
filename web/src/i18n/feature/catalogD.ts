import { createFeatureCatalog } from '../createFeatureCatalog';
import { catalogFromModules } from './loadCatalog';
import type en from './d/en.json';

export const catalogD = createFeatureCatalog<keyof typeof en>(
  catalogFromModules(import.meta.glob('./d/*.json', { eager: true })) as any,
);

export type KeyD = keyof typeof en;
