import { vi } from 'vitest';

export interface Recorded {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** Replaces fetch with one that records requests and answers with the given JSON text. */
export function fakeFetch(answer: (url: string) => string | Error = () => '{}') {
  const calls: Recorded[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => (headers[key] = value));
    calls.push({
      url,
      method: init.method ?? 'GET',
      headers,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    });
    const text = answer(url);
    if (text instanceof Error) throw text;
    return new Response(text, { status: 200 });
  });
  return calls;
}

export function setGlobals(values: Record<string, unknown>) {
  for (const [key, value] of Object.entries(values)) (window as any)[key] = value;
}
