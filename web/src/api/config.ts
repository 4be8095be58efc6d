import { textGlobal } from '../boot/globals';

// Empty in this build: inside the shell the page globals always decide.
const BUILD_HTTP: string = import.meta.env.VITE_FENNIMOR_HTTP ?? '';
const BUILD_WS: string = import.meta.env.VITE_FENNIMOR_WS ?? '';
const BUILD_TOKEN: string = import.meta.env.VITE_FENNIMOR_API_TOKEN ?? '';

const firstText = (...candidates: string[]) => candidates.find((c) => typeof c === 'string' && c !== '') ?? '';

// Read on every call, so a change of the globals applies to the next request.
export const apiBaseUrl = () => firstText(textGlobal('__FENNIMOR_HTTP__'), BUILD_HTTP, 'http://127.0.0.1:8765');
export const wsBaseUrl = () => firstText(textGlobal('__FENNIMOR_WS__'), BUILD_WS, 'ws://127.0.0.1:8765');
export const apiToken = () => firstText(textGlobal('__FENNIMOR_API_TOKEN__'), BUILD_TOKEN);
