export { ModelsSettings } from './ModelsSettings';
export { ModelsTab } from './ModelsTab';
export { TokenSavingsCard } from './TokenSavingsCard';
export { CompactionCard } from './CompactionCard';
export { ProviderGallery } from './ProviderGallery';
export { ProviderForm } from './ProviderForm';
export { ProviderLogo } from './ProviderLogo';
export { ProviderModelList } from './ProviderModelList';
export { ComposerPickerList } from './ComposerPickerList';
export { useProviderSetup, type ProviderSetup } from './useProviderSetup';
export {
  PROVIDER_ORDER,
  MODEL_FAMILIES,
  providerOfModel,
  qualifyModel,
  classifyVerifyError,
  type ProviderRecord,
  type FieldDescriptor,
} from './providerLogic';
export { PROVIDER_KEY_LINKS } from './providerLinks';
