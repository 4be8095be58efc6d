import { remoteCatalog } from '../i18n/feature/remoteCatalog';
import { DeviceList } from './DeviceList';
import { PairingPanel } from './PairingPanel';
import { qrImage, statusLineKey } from './remoteModel';
import { REMOTE_TIMING, type RemoteTiming } from './timing';
import { useRemoteState } from './useRemoteState';
import './remote.css';

export function RemoteSettings({ timing = REMOTE_TIMING }: { timing?: RemoteTiming }) {
  const tf = remoteCatalog.useFeatureI18n();
  const { snapshot, busy, error, copied, remaining, expired, act } = useRemoteState(timing);
  const pairing = snapshot?.pairing ?? null;
  const qr = qrImage(pairing);
  return (
    <div className="remote-settings" data-testid="remote-settings">
      <header className="settings-header">
        <h2>{tf('title')}</h2>
        <p className="muted">{tf('subtitle')}</p>
      </header>
      {!snapshot && <div className="settings-card">{tf('loading')}</div>}
      {snapshot && (
        <>
          <div className="settings-card">
            <label className="remote-switch-row">
              <span>
                <strong>{tf('enableTitle')}</strong>
                <span className="muted settings-help">{tf('enableHelp')}</span>
              </span>
              <input
                type="checkbox"
                role="switch"
                data-testid="remote-switch"
                checked={snapshot.enabled}
                disabled={busy}
                onChange={(e) => act('remote_set_enabled', { enabled: e.target.checked })}
              />
            </label>
            <p className="remote-status" data-testid="remote-status">
              {tf(statusLineKey(snapshot))}
            </p>
          </div>
          <div className="settings-card">
            <div className="remote-devices-head">
              <span>
                <strong>{tf('devicesTitle')}</strong>
                <span className="muted settings-help">{tf('devicesHelp')}</span>
              </span>
              <button
                type="button"
                disabled={!snapshot.enabled || busy || pairing !== null}
                onClick={() => act('remote_start_pairing')}
              >
                {tf('addComputer')}
              </button>
            </div>
            {pairing && qr ? (
              <PairingPanel
                pairing={pairing}
                qr={qr}
                remaining={remaining}
                expired={expired}
                busy={busy}
                copied={copied}
                onApprove={() => act('remote_confirm_pairing')}
                onCopy={() => act('remote_copy_pairing_code')}
                onCancel={() => act('remote_cancel_pairing')}
              />
            ) : (
              <DeviceList
                devices={Array.isArray(snapshot.devices) ? snapshot.devices : []}
                busy={busy}
                onRevoke={(device) => {
                  if (window.confirm(tf('revokeConfirm', { device: device.name })))
                    act('remote_revoke_device', { deviceId: device.id });
                }}
              />
            )}
          </div>
        </>
      )}
      {error && (
        <p className="settings-alert" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
