export const AUTOMATIONS_CHANGED = 'fennimor:automations-changed';
export const CLOUD_CHANGED = 'fennimor:cloud-changed';
export const INBOX_UNLOCK = 'fennimor:inbox-unlock';
export const MEMORY_CHANGED = 'fennimor:memory-changed';
export const PERSONAS_CHANGED = 'fennimor:personas-changed';

const announce = (name: string) => () => {
  window.dispatchEvent(new Event(name));
};

export const announceAutomationsChanged = announce(AUTOMATIONS_CHANGED);
export const announceCloudChanged = announce(CLOUD_CHANGED);
export const announceInboxUnlock = announce(INBOX_UNLOCK);
export const announceMemoryChanged = announce(MEMORY_CHANGED);
export const announcePersonasChanged = announce(PERSONAS_CHANGED);
