/** The top-level views of the window. */
export type View = 'session' | 'settings' | 'scheduled' | 'integrations' | 'audit' | 'inbox' | 'persona';
