import { createFeatureCatalog } from '../createFeatureCatalog';
import en from './integrations/en.json';

export const integrationsCatalog = createFeatureCatalog<keyof typeof en>({ en }, 'integrations');

export type IntegrationsKey = keyof typeof en;
