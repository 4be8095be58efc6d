// Inline logo images of the providers without a logo file: a simple mark in each brand's colour.
import { MARK_URL, PROVIDER_LOGOS } from '../assets/brandAssets';

const svg = (body: string) =>
  `data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">${body}</svg>`)}`;
const ring = (colour: string) => svg(`<circle cx="12" cy="12" r="8" fill="none" stroke="${colour}" stroke-width="4"/>`);
const diamond = (colour: string) => svg(`<path d="M12 2l10 10-10 10L2 12z" fill="${colour}"/>`);
const bars = (colour: string) => svg(`<path d="M4 4h4v16H4zM10 8h4v12h-4zM16 12h4v8h-4z" fill="${colour}"/>`);
const star = (colour: string) =>
  svg(`<path d="M12 1c1 6 5 10 11 11-6 1-10 5-11 11-1-6-5-10-11-11 6-1 10-5 11-11z" fill="${colour}"/>`);
const slash = (colour: string) => svg(`<path d="M5 3h5l9 18h-5zM3 21l4-8 2.5 5L8 21z" fill="${colour}"/>`);

const INLINE: Record<string, string> = {
  anthropic: slash('#c15f3c'),
  openai: ring('#111111'),
  gemini: star('#4f7cf7'),
  ollama: ring('#3b3b3b'),
  bedrock: diamond('#ff9900'),
  vertex: diamond('#4285f4'),
  openrouter: bars('#6467f2'),
  fireworks: star('#e5482d'),
  together: ring('#0f6fff'),
  zai: slash('#2d2d2d'),
  kimi: bars('#1a1a1a'),
  deepseek: ring('#4d6bfe'),
  mistral: bars('#fa520f'),
  qwen: star('#615ced'),
  minimax: diamond('#e2167e'),
  xai: slash('#000000'),
};

export function providerLogoUrl(id: string): string | null {
  if (id === 'tenvapi') return MARK_URL;
  return PROVIDER_LOGOS[id] ?? INLINE[id] ?? null;
}
