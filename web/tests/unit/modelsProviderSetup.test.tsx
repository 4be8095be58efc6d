import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useProviderSetup } from '../../src/models/useProviderSetup';
import { fakeFetch, setGlobals } from './fakeFetch';

const PROVIDERS = [
  {
    name: 'ollama',
    title: 'Ollama',
    configured: true,
    needs_key: false,
    fields: [{ key: 'base_url', default: 'http://127.0.0.1:11434' }],
  },
  {
    name: 'openai',
    title: 'OpenAI',
    configured: true,
    needs_key: true,
    fields: [
      { key: 'api_key', secret: true, required: true },
      { key: 'base_url', default: 'https://x/v1' },
    ],
    values: { base_url: 'https://x/v1' },
  },
  {
    name: 'anthropic',
    title: 'Anthropic',
    configured: false,
    needs_key: true,
    fields: [{ key: 'api_key', secret: true, required: true }],
    values: {},
  },
];

const timing = { backMs: 20, savedMarkMs: 20 };

function setUp(verify: (body: any) => object = () => ({ ok: true })) {
  const calls = fakeFetch((url) => {
    const last = calls.at(-1)!;
    if (url.endsWith('/v1/providers') && last.method === 'GET') return JSON.stringify(PROVIDERS);
    if (url.endsWith('/v1/providers/verify')) return JSON.stringify(verify(last.body));
    return JSON.stringify({ ok: true });
  });
  const onSaved = vi.fn();
  // Every verify state drawn, so a short close delay cannot hide one from a slow test run.
  const drawn: string[] = [];
  // Likewise every saved-field mark drawn, which the short mark time may clear before a slow run looks.
  const marks: (string | null)[] = [];
  const hook = renderHook(() => {
    const setup = useProviderSetup({ onSaved, timing });
    drawn.push(setup.verify.state);
    marks.push(setup.fieldSaved);
    return setup;
  });
  return { calls, onSaved, hook, drawn, marks };
}

const writes = (calls: { method: string; url: string; body: unknown }[]) =>
  calls.filter((c) => c.method !== 'GET').map((c) => [c.method, c.url.replace('http://h', ''), c.body]);

beforeEach(() => setGlobals({ __FENNIMOR_HTTP__: 'http://h', __FENNIMOR_API_TOKEN__: '' }));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('useProviderSetup', () => {
  it('orders the gallery and keeps typed values across a trip to the gallery', async () => {
    const { hook } = setUp();
    await waitFor(() =>
      expect(hook.result.current.ordered.map((p) => p.name)).toEqual(['anthropic', 'openai', 'ollama']),
    );
    act(() => hook.result.current.openProvider('anthropic'));
    expect(hook.result.current.dirty).toBe(false);
    act(() => hook.result.current.setFieldValue('api_key', 'sk-typed'));
    act(() => hook.result.current.backToGallery());
    expect(hook.result.current.sel).toBeNull();
    act(() => hook.result.current.openProvider('anthropic'));
    expect(hook.result.current.fields.api_key).toBe('sk-typed');
    expect(hook.result.current.dirty).toBe(true);
    act(() => hook.result.current.openProvider('openai'));
    expect(hook.result.current.fields).toEqual({ api_key: '', base_url: 'https://x/v1' });
    expect(hook.result.current.dirty).toBe(false);
    expect(hook.result.current.credentialed).toBe(true);
    expect(hook.result.current.savedState).toBe(true);
  });

  it('verifies and saves a new key, then closes the form after the delay', async () => {
    const { hook, calls, onSaved, drawn } = setUp();
    await waitFor(() => expect(hook.result.current.providers).toHaveLength(3));
    act(() => hook.result.current.openProvider('anthropic'));
    act(() => hook.result.current.setFieldValue('api_key', 'sk-new'));
    let answer = false;
    await act(async () => {
      answer = await hook.result.current.runTestAndSave();
    });
    expect(answer).toBe(true);
    expect(writes(calls)).toEqual([
      ['POST', '/v1/providers/verify', { name: 'anthropic', fields: { api_key: 'sk-new' } }],
      ['POST', '/v1/providers', { name: 'anthropic', fields: { api_key: 'sk-new' } }],
    ]);
    expect(drawn).toContain('ok');
    expect(onSaved).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(hook.result.current.sel).toBeNull());
    expect(hook.result.current.verify.state).toBe('idle');
    expect(drawn.lastIndexOf('idle')).toBeGreaterThan(drawn.indexOf('ok'));
  });

  it('verifies a configured provider without edits but does not save it again', async () => {
    const { hook, calls } = setUp();
    await waitFor(() => expect(hook.result.current.providers).toHaveLength(3));
    act(() => hook.result.current.openProvider('openai'));
    await act(async () => {
      await hook.result.current.runTestAndSave();
    });
    expect(writes(calls).map(([m, u]) => `${m} ${u}`)).toEqual(['POST /v1/providers/verify']);
  });

  it('shows the failure and marks a detected keyless provider as running', async () => {
    const { hook } = setUp((body) =>
      body.name === 'anthropic' ? { ok: false, error: 'Bad key (invalid).' } : { ok: true },
    );
    await waitFor(() => expect(hook.result.current.providers).toHaveLength(3));
    act(() => hook.result.current.openProvider('anthropic'));
    act(() => hook.result.current.setFieldValue('api_key', 'x'));
    await act(async () => {
      expect(await hook.result.current.runTestAndSave()).toBe(false);
    });
    expect(hook.result.current.verify).toEqual({ state: 'error', msg: 'Bad key (invalid).' });
    act(() => hook.result.current.setFieldValue('api_key', 'y'));
    expect(hook.result.current.verify.state).toBe('idle');
    const ollama = hook.result.current.providers.find((p) => p.name === 'ollama')!;
    expect(hook.result.current.statusFor(ollama).text).toBe('No key needed');
    act(() => hook.result.current.openProvider('ollama'));
    await act(async () => {
      await hook.result.current.runTestAndSave();
    });
    expect(hook.result.current.statusFor(ollama)).toEqual({ ok: true, text: 'Running' });
  });

  it('saves one non-secret field of a configured provider only when it changed', async () => {
    const { hook, calls, marks } = setUp();
    await waitFor(() => expect(hook.result.current.providers).toHaveLength(3));
    act(() => hook.result.current.openProvider('openai'));
    await act(async () => hook.result.current.saveField('base_url'));
    act(() => hook.result.current.setFieldValue('api_key', 'sk-secret'));
    await act(async () => hook.result.current.saveField('api_key'));
    expect(marks.filter((m) => m !== null)).toEqual([]);
    act(() => hook.result.current.setFieldValue('base_url', ' https://proxy/v1 '));
    await act(async () => hook.result.current.saveField('base_url'));
    expect(writes(calls)).toEqual([
      ['POST', '/v1/providers', { name: 'openai', fields: { base_url: 'https://proxy/v1' } }],
    ]);
    expect(marks).toContain('base_url');
    await waitFor(() => expect(hook.result.current.fieldSaved).toBeNull());
  });

  it('removes a key and closes the form', async () => {
    const { hook, calls } = setUp();
    await waitFor(() => expect(hook.result.current.providers).toHaveLength(3));
    act(() => hook.result.current.openProvider('openai'));
    await act(async () => hook.result.current.removeKey());
    expect(writes(calls)).toEqual([['DELETE', '/v1/providers/openai', undefined]]);
    expect(hook.result.current.sel).toBeNull();
  });
});
