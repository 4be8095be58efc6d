// Applies an add/remove answer to the settings record: only answers with `ok` change the lists.
import type { SettingsRecord } from './settingsRecord';

export function applyModelsAnswer(settings: SettingsRecord, answer: any): SettingsRecord | null {
  if (!answer?.ok) return null;
  return {
    ...settings,
    models: Array.isArray(answer.models) ? answer.models : settings.models,
    model: typeof answer.model === 'string' ? answer.model : settings.model,
  };
}
