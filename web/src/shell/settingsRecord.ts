// The parts of the settings record the shell hands to the composer.
export interface ModelSettings {
  models: string[];
  modelLabels: Record<string, string>;
  contextWindows: Record<string, number>;
  contextBar: boolean;
  modelReady: boolean;
  surfaces: Record<string, boolean>;
}

export const DEFAULT_SURFACES: Record<string, boolean> = { fennim: true, chat: false, code: false };

export const EMPTY_MODEL_SETTINGS: ModelSettings = {
  models: [],
  modelLabels: {},
  contextWindows: {},
  contextBar: false,
  modelReady: true,
  surfaces: DEFAULT_SURFACES,
};

const record = (v: unknown) => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, any>) : {});

export function readModelSettings(settings: unknown, before: ModelSettings): ModelSettings {
  const s = record(settings);
  return {
    models: Array.isArray(s.models) ? s.models.filter((m: unknown) => typeof m === 'string') : [],
    modelLabels: record(s.model_labels),
    contextWindows: record(s.model_context_windows),
    contextBar: s.context_bar === true,
    modelReady: s.model_ready !== false,
    surfaces: s.surfaces && typeof s.surfaces === 'object' ? { ...before.surfaces, ...s.surfaces } : before.surfaces,
  };
}

/** The label up to its first " · ", else the id without its provider prefix. */
export function modelShortName(model: string, labels: Record<string, string>): string {
  const label = labels[model];
  if (typeof label === 'string' && label) return label.split(' · ')[0];
  const colon = model.indexOf(':');
  return colon >= 0 ? model.slice(colon + 1) : model;
}
