// Provider texts in the user's language. The server's English texts stay unless the server sent a
// non-empty text and the overlay has one for it; placeholders and commands are never translated.
import { OVERLAY_TEXTS, type OverlayTexts } from '../i18n/providerOverlayTexts';
import type { FieldDescriptor, ProviderRecord } from './providerLogic';

interface FieldTexts {
  label?: string;
  help?: string;
  choices?: Record<string, { label?: string; tag?: string; desc?: string }>;
}

interface ProviderTexts {
  blurb?: string;
  fields: Record<string, FieldTexts>;
}

const COMPATIBLE: Record<string, string> = {
  meta: 'Meta',
  openrouter: 'OpenRouter',
  fireworks: 'Fireworks AI',
  together: 'Together AI',
  zai: 'Z AI',
  kimi: 'Kimi (Moonshot)',
  deepseek: 'DeepSeek',
  mistral: 'Mistral',
  qwen: 'Qwen (Alibaba Model Studio)',
  minimax: 'MiniMax',
  xai: 'xAI',
};
const CHINA_ENDPOINT = new Set(['zai', 'kimi', 'qwen']);

function textsFor(id: string, o: OverlayTexts): ProviderTexts | null {
  const apiKey = { label: o.apiKey };
  const named = (text: string) => text.replace('{name}', COMPATIBLE[id] ?? id);
  if (COMPATIBLE[id]) {
    return {
      blurb: named(o.compatBlurb),
      fields: {
        api_key: apiKey,
        base_url: { label: o.endpoint, help: CHINA_ENDPOINT.has(id) ? o.endpointHelpChina : o.endpointHelp },
      },
    };
  }
  switch (id) {
    case 'tenvapi':
      return {
        blurb: o.tenvapiBlurb,
        fields: { api_key: apiKey, base_url: { label: o.endpoint, help: o.tenvapiEndpointHelp } },
      };
    case 'anthropic':
      return { blurb: o.anthropicBlurb, fields: { api_key: apiKey } };
    case 'openai':
      return {
        blurb: o.openaiBlurb,
        fields: { api_key: apiKey, base_url: { label: o.endpoint, help: o.openaiEndpointHelp } },
      };
    case 'gemini':
      return { blurb: o.geminiBlurb, fields: { api_key: apiKey } };
    case 'ollama':
      return { blurb: o.ollamaBlurb, fields: { base_url: { label: o.address, help: o.ollamaAddressHelp } } };
    case 'bedrock':
      return {
        blurb: o.bedrockBlurb,
        fields: {
          region: { label: o.region, help: o.regionHelp },
          auth_method: {
            label: o.signIn,
            choices: { api_key: o.bedrockApiKeyChoice, profile: o.profileChoice, iam: o.iamChoice },
          },
          bedrock_api_key: { label: o.bedrockApiKey },
          aws_profile: { label: o.profile, help: o.profileHelp },
          aws_access_key_id: { label: o.accessKeyId },
          aws_secret_access_key: { label: o.secretAccessKey },
          aws_session_token: { label: o.sessionToken, help: o.sessionTokenHelp },
        },
      };
    case 'vertex':
      return {
        blurb: o.vertexBlurb,
        fields: {
          project: { label: o.project, help: o.projectHelp },
          location: { label: o.location, help: o.locationHelp },
          auth_method: {
            label: o.signIn,
            choices: { adc: o.adcChoice, service_account: o.serviceAccountChoice, api_key: o.vertexApiKeyChoice },
          },
          service_account_json: { label: o.serviceAccountJson, help: o.serviceAccountJsonHelp },
          vertex_api_key: { label: o.vertexApiKey },
        },
      };
  }
  return null;
}

const pick = (server: string | undefined, local: string | undefined) => (server && local ? local : server);

function localizeField(field: FieldDescriptor, t: FieldTexts | undefined): FieldDescriptor {
  if (!t) return field;
  return {
    ...field,
    label: pick(field.label, t.label),
    help: pick(field.help, t.help),
    choices: field.choices?.map((c) => {
      const ct = t.choices?.[c.value];
      return ct ? { ...c, label: pick(c.label, ct.label), tag: pick(c.tag, ct.tag), desc: pick(c.desc, ct.desc) } : c;
    }),
  };
}

export function localizeProvider(record: ProviderRecord, locale: string): ProviderRecord {
  const o = OVERLAY_TEXTS[locale];
  const texts = o && textsFor(record.name, o);
  if (!texts) return record;
  return {
    ...record,
    blurb: pick(record.blurb, texts.blurb),
    fields: record.fields?.map((f) => localizeField(f, texts.fields[f.key])),
  };
}
