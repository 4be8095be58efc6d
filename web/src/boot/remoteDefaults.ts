export const RELAY_CONNECT_URL = 'wss://relay.tenvora.example/v1/connect';

export interface RemoteState {
  enabled: boolean;
  relay_url: string;
  status: string;
  desktop_id: string;
  devices: unknown[];
  pairing: unknown;
}

export const DEFAULT_REMOTE_STATE: Readonly<RemoteState> = Object.freeze({
  enabled: false,
  relay_url: RELAY_CONNECT_URL,
  status: 'disabled',
  desktop_id: '',
  devices: Object.freeze([]) as unknown as unknown[],
  pairing: null,
});
