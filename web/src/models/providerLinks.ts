// Where each provider's API keys are created, and the label naming that page.
export interface KeyLink {
  url: string;
  label: string;
}

const host = (url: string): KeyLink => ({ url, label: new URL(url).host });

export const PROVIDER_KEY_LINKS: Record<string, KeyLink> = {
  tenvapi: host('https://tenvapi.tenvora.com/keys'),
  anthropic: host('https://console.anthropic.com/settings/keys'),
  openai: host('https://platform.openai.com/api-keys'),
  gemini: host('https://aistudio.google.com/apikey'),
  openrouter: host('https://openrouter.ai/keys'),
  bedrock: { url: 'https://console.aws.amazon.com/bedrock/home#/api-keys', label: 'the AWS Bedrock console' },
  fireworks: host('https://fireworks.ai/account/api-keys'),
  together: host('https://api.together.ai/settings/api-keys'),
  zai: host('https://z.ai/manage-apikey/apikey-list'),
  kimi: host('https://platform.moonshot.ai/console/api-keys'),
  deepseek: host('https://platform.deepseek.com/api_keys'),
  mistral: host('https://console.mistral.ai/api-keys'),
  qwen: host('https://modelstudio.console.alibabacloud.com/?tab=app#/api-key'),
  minimax: host('https://www.minimax.io/platform/user-center/basic-information/interface-key'),
  xai: host('https://console.x.ai/'),
};

export const OLLAMA_DOWNLOAD_URL = 'https://ollama.com/download';
