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

/**
 * While the window starts, its frame takes no pointer: this strip across the top keeps the window
 * draggable by its title bar meanwhile.
 */
export function StartingTitleStrip() {
  return <div className="titlebar-drag" {...{ [DRAG_REGION_ATTRIBUTE]: '' }} />;
}
