import { remoteCatalog } from '../i18n/feature/remoteCatalog';
import { countdownText, qrDrawSize, type RemotePairing } from './remoteModel';

interface Props {
  pairing: RemotePairing;
  qr: string;
  remaining: number;
  expired: boolean;
  busy: boolean;
  copied: boolean;
  onApprove: () => void;
  onCopy: () => void;
  onCancel: () => void;
}

export function PairingPanel({ pairing, qr, remaining, expired, busy, copied, onApprove, onCopy, onCancel }: Props) {
  const tf = remoteCatalog.useFeatureI18n();
  return (
    <div className="remote-pairing" data-testid="remote-pairing">
      <img
        className="remote-qr"
        src={qr}
        alt={tf('pairingAlt')}
        width={qrDrawSize(pairing.qr_svg)}
        height={qrDrawSize(pairing.qr_svg)}
        data-testid="remote-qr"
      />
      <div className="remote-pairing-body">
        <strong>{tf('pairingTitle')}</strong>
        <p className="muted">{tf('pairingHelp')}</p>
        <p className="remote-countdown" aria-live="polite" data-testid="remote-countdown">
          {expired ? tf('expired') : tf('expiresIn', { time: countdownText(remaining) })}
        </p>
        {pairing.mobile_key_id && (
          <div className="remote-confirm" data-testid="remote-confirm">
            <strong>{tf('confirmTitle')}</strong>
            <p className="muted">{tf('confirmHelp')}</p>
            <code className="remote-fingerprint">{pairing.mobile_key_id}</code>
            <button type="button" className="primary" disabled={busy} onClick={onApprove}>
              {tf('approveDevice')}
            </button>
          </div>
        )}
        <div className="remote-actions">
          <button type="button" disabled={busy || expired} onClick={onCopy}>
            {copied ? tf('copiedPairingCode') : tf('copyPairingCode')}
          </button>
          <button type="button" disabled={busy} onClick={onCancel}>
            {tf('cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}
