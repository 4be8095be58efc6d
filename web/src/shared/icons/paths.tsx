import type { ReactElement } from 'react';

// Line drawings in a 24x24 box; the few filled shapes set their own fill.
const filled = { fill: 'currentColor', stroke: 'none' } as const;

export const ICON_PATHS: Readonly<Record<string, ReactElement>> = {
  book: <path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2zM4 21V5M8 7h7" />,
  sparkle: <path {...filled} d="M12 2l2.2 6.8L21 11l-6.8 2.2L12 20l-2.2-6.8L3 11l6.8-2.2z" />,
  logo: (
    <path
      {...filled}
      d="M12 1l2.3 5.5L20 4l-2.5 5.7L23 12l-5.5 2.3L20 20l-5.7-2.5L12 23l-2.3-5.5L4 20l2.5-5.7L1 12l5.5-2.3L4 4l5.7 2.5z"
    />
  ),
  sidebar: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M9 4v16" />
    </>
  ),
  sidebarRight: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M15 4v16" />
    </>
  ),
  signOut: <path d="M15 4h4v16h-4M10 8l-4 4 4 4M6 12h10" />,
  folder: <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />,
  shield: <path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z" />,
  file: <path d="M6 3h8l4 4v14H6zM14 3v4h4" />,
  fileCode: <path d="M6 3h8l4 4v14H6zM14 3v4h4M10 12l-2 2 2 2M14 12l2 2-2 2" />,
  image: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="9" cy="10" r="2" />
      <path d="M21 16l-5-5-9 9" />
    </>
  ),
  table: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M3 10h18M3 15h18M9 4v16" />
    </>
  ),
  mic: (
    <>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
    </>
  ),
  stop: <rect {...filled} x="6" y="6" width="12" height="12" rx="2.5" />,
  x: <path d="M6 6l12 12M18 6L6 18" />,
  folderPlus: <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM12 10v6M9 13h6" />,
  plus: <path d="M12 5v14M5 12h14" />,
  clock: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v5l3 2" />
    </>
  ),
  sliders: <path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M14 4v4M8 10v4M16 16v4" />,
  gear: (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1" />
    </>
  ),
  inbox: <path d="M3 13l3-8h12l3 8v6H3zM3 13h5l1 3h6l1-3h5" />,
  code: <path d="M8 7l-5 5 5 5M16 7l5 5-5 5" />,
  chat: <path d="M4 5h16v11H9l-5 4z" />,
  wrench: <path d="M14.5 4a4.5 4.5 0 0 0 4.9 6L12 17.4 9.6 20a2 2 0 0 1-2.8-2.8L9.4 14.6 17 7a4.5 4.5 0 0 0-2.5-3z" />,
  search: (
    <>
      <circle cx="11" cy="11" r="6" />
      <path d="M16 16l4 4" />
    </>
  ),
  diamond: <path {...filled} d="M12 2l9 10-9 10-9-10z" />,
  pencil: <path d="M4 20l1-5L16 4l4 4L9 19zM14 6l4 4" />,
  branch: (
    <>
      <circle cx="6" cy="5" r="2" />
      <circle cx="6" cy="19" r="2" />
      <circle cx="18" cy="7" r="2" />
      <path d="M6 7v10M18 9c0 5-6 4-10 8" />
    </>
  ),
  arrowLeft: <path d="M19 12H5M11 6l-6 6 6 6" />,
  copy: (
    <>
      <rect x="8" y="8" width="12" height="12" rx="2" />
      <path d="M16 8V4H4v12h4" />
    </>
  ),
  refresh: <path d="M20 11a8 8 0 1 0-2 6M20 4v7h-7" />,
  panelClose: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M15 4v16M10 10l-2 2 2 2" />
    </>
  ),
  panelOpen: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M15 4v16M8 10l2 2-2 2" />
    </>
  ),
  plug: <path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0zM12 17v4" />,
  audit: <path d="M6 3h12v18H6zM9 8h6M9 12h6M9 16h3" />,
  chevronRight: <path d="M9 6l6 6-6 6" />,
  chevronDown: <path d="M6 9l6 6 6-6" />,
  moreHorizontal: (
    <>
      <circle {...filled} cx="6" cy="12" r="1.6" />
      <circle {...filled} cx="12" cy="12" r="1.6" />
      <circle {...filled} cx="18" cy="12" r="1.6" />
    </>
  ),
  pin: <path d="M9 3h6l-1 6 4 4H6l4-4zM12 13v8" />,
  archive: <path d="M3 4h18v4H3zM5 8v12h14V8M10 12h4" />,
  trash: <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />,
  lock: (
    <>
      <rect x="5" y="11" width="14" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </>
  ),
  arrowUp: <path d="M12 19V5M6 11l6-6 6 6" />,
  check: <path d="M5 12.5l4.5 4.5L19 7.5" />,
  warning: (
    <>
      <path d="M12 3.5L22 20H2z" />
      <path d="M12 10v4.5M12 17.2v.3" />
    </>
  ),
  star: <path {...filled} d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z" />,
  play: <path {...filled} d="M8 5v14l11-7z" />,
  circle: <circle cx="12" cy="12" r="7" />,
  circleHalf: (
    <>
      <circle cx="12" cy="12" r="7" />
      <path {...filled} d="M12 5a7 7 0 0 0 0 14z" />
    </>
  ),
  chevronUp: <path d="M6 15l6-6 6 6" />,
  arrowsLeftRight: <path d="M4 12h16M8 8l-4 4 4 4M16 8l4 4-4 4" />,
};
