import { conversationCatalog } from '../i18n/feature/conversationCatalog';
import { remoteCatalog } from '../i18n/feature/remoteCatalog';
import { useLocale } from '../i18n/useI18n';
import { deviceKind, deviceStatus, lastSeenText, type RemoteDevice } from './remoteModel';

export function DeviceList({
  devices,
  busy,
  onRevoke,
}: {
  devices: RemoteDevice[];
  busy: boolean;
  onRevoke: (d: RemoteDevice) => void;
}) {
  const tf = remoteCatalog.useFeatureI18n();
  const tb = conversationCatalog.useFeatureI18n();
  const locale = useLocale();
  if (devices.length === 0) {
    return (
      <div className="remote-empty" data-testid="remote-no-devices">
        <strong>{tf('noDevices')}</strong>
        <p className="muted">{tf('noDevicesHelp')}</p>
      </div>
    );
  }
  return (
    <ul className="remote-devices">
      {devices.map((device) => {
        const status = deviceStatus(device.status);
        const seen = lastSeenText(device.last_seen_at, locale);
        const meta = [deviceKind(device), seen ? tf('lastSeen', { time: seen }) : tb('remote.notSeenYet')]
          .filter(Boolean)
          .join(' · ');
        return (
          <li key={device.id} className="remote-device" data-testid="remote-device" data-device-id={device.id}>
            <div className="remote-device-main">
              <strong className="remote-device-name" title={device.name}>
                {device.name}
              </strong>
              <span className={`remote-device-status tone-${status.tone}`}>
                <span className="remote-dot" aria-hidden="true" />
                {tf(status.key)}
              </span>
              <span className="remote-device-meta muted">{meta}</span>
            </div>
            <button type="button" disabled={busy} onClick={() => onRevoke(device)}>
              {tf('revoke')}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
