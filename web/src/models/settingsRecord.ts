/** The agent server's settings record as the model screens read it. */
export type SettingsRecord = Record<string, any>;
