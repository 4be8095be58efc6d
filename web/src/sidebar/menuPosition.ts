export const MENU_WIDTH = 160;
export const MENU_HEIGHT_ALLOWANCE = 150;
const GAP = 4;
const EDGE = 8;

/** Below the button, or above it when it would pass the window's bottom; never past the left edge. */
export function rowMenuPosition(button: { top: number; bottom: number; right: number }, windowHeight: number) {
  const below = button.bottom + GAP;
  const top = below + MENU_HEIGHT_ALLOWANCE > windowHeight ? button.top - MENU_HEIGHT_ALLOWANCE : below;
  return { top, left: Math.max(EDGE, button.right - MENU_WIDTH) };
}
