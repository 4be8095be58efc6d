import { agentServerChecked } from './agentServerCheck';
import { apiBaseUrl, apiToken } from './config';

export const TOKEN_HEADER = 'X-Quillomast-Token';
export const SOCKET_PROTOCOL = 'quillomast';

export type Json = Record<string, any>;

/** A request to the agent server at `path`, sent once it may be reached; its address is read then. */
export function apiFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const pending = agentServerChecked();
  if (pending) return pending.then(() => apiFetch(path, options));
  const url = apiBaseUrl() + path;
  const token = apiToken();
  if (!token) return fetch(url, options);
  const headers = new Headers(options.headers);
  headers.set(TOKEN_HEADER, token);
  return fetch(url, { ...options, headers });
}

/** Only once the agent server may be reached (see whenAgentServerChecked), with the URL read then. */
export function openAgentSocket(url: string): WebSocket {
  const token = apiToken();
  return token ? new WebSocket(url, [SOCKET_PROTOCOL, token]) : new WebSocket(url);
}

/** One path segment, always percent-encoded so an id cannot reach another route. */
export const seg = (value: unknown) => encodeURIComponent(String(value ?? ''));

/** Keeps only the keys whose value is truthy. */
export function optional(values: Json): Json {
  return Object.fromEntries(Object.entries(values).filter(([, v]) => Boolean(v)));
}

export function formQuery(params: Array<[string, unknown]>): string {
  const kept = params.filter(([, v]) => Boolean(v)).map(([k, v]) => [k, String(v)]);
  return kept.length ? '?' + new URLSearchParams(kept).toString() : '';
}

async function answer(response: Response): Promise<any> {
  return response.json();
}

export function get(path: string): Promise<any> {
  return apiFetch(path).then(answer);
}

export function send(method: string, path: string, body?: unknown): Promise<any> {
  const options: RequestInit = { method };
  if (body !== undefined) {
    options.headers = { 'Content-Type': 'application/json' };
    options.body = JSON.stringify(body);
  }
  return apiFetch(path, options).then(answer);
}

export const post = (path: string, body?: unknown) => send('POST', path, body);
export const patch = (path: string, body?: unknown) => send('PATCH', path, body);
export const put = (path: string, body?: unknown) => send('PUT', path, body);
export const del = (path: string) => send('DELETE', path);

/** The named field of an answer, or the fallback when it is missing or null. */
export function field<T>(name: string, fallback: T) {
  return (body: any): T => {
    const value = body == null ? undefined : body[name];
    return value == null ? fallback : (value as T);
  };
}

export const list = (name: string) => field<any[]>(name, []);
