export { MemorySettings } from './MemorySettings';
export { SkillsSettings } from './SkillsSettings';
export { PersonasTab } from './PersonasTab';
export { PersonaPage } from './PersonaPage';
export { PersonaGalleryDialog } from './PersonaGalleryDialog';
export { PersonaList } from './PersonaList';
export { UserRulesCard } from './UserRulesCard';
