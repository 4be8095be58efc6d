import { MARK_URL } from '../assets/brandAssets';

export const DRAG_REGION_ATTRIBUTE = 'data-host-drag-region';

export function SimulatedWindowButtons() {
  return (
    <div className="window-dots" aria-hidden="true">
      <span style={{ background: '#ff5f57' }} />
      <span style={{ background: '#febc2e' }} />
      <span style={{ background: '#28c840' }} />
    </div>
  );
}

export function SplashTitleStrip({ label }: { label: string }) {
  return (
    <div className="titlebar-drag" {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
      <img src={MARK_URL} width={14} height={14} alt="" />
      <span className="brand-wordmark">{label}</span>
    </div>
  );
}
