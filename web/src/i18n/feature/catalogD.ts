import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './d/en.json';

export const catalogD = createFeatureCatalog<keyof typeof en>({ en }, 'd');

export type KeyD = keyof typeof en;
