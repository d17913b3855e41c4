// Stroke icons of the ring's actions (24-unit boxes), and the SVG helpers
// both quick-access pages draw with.
import type { ActionId } from './model';
import { svg } from '../shared/svg-icons';

export { icon, svg } from '../shared/svg-icons';

export const ACTION_ICONS: Record<ActionId, string> = {
  screenshot: 'M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3M9 12h6M12 9v6',
  screenshotGroup: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM16.5 13.5v6M13.5 16.5h6',
  recognize: 'M4 8V5h16v3M12 5v14M9 19h6',
  recognizeGroup: 'M4 6h11M4 10.5h11M4 15h6M17.5 13v7M14 16.5h7',
  copyLast: 'M9 9h11v11H9zM5 15H4V4h11v1',
  clearTextGroup: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v5M14 11v5',
  clearScreenshotGroup: 'M4 4h16v16H4zM9 9l6 6M15 9l-6 6',
  settings: 'M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM12 2.5v3M12 18.5v3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M2.5 12h3M18.5 12h3M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1',
  stitch: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  gallery: 'M4 5h16v14H4zM4 15l4-4 4 4 3-3 5 5M15 9.5a1.5 1.5 0 1 0 0-.01',
  recordQuick: 'M3 12a9 9 0 1 0 18 0 9 9 0 0 0-18 0zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z',
  recordPresentation: 'M3 5h18v12H3zM8 21h8M12 17v4M10 8.5v5l4-2.5z',
};

// The orb: the brand's mark on its gradient disc.
export function orbFace(): SVGElement {
  const box = svg('svg', { viewBox: '0 0 48 48', 'aria-hidden': 'true', class: 'vx-qo-orb-face' });
  box.append(svg('path', { d: 'M15 15.5l9 17 9-17', class: 'vx-qo-orb-mark' }));
  return box;
}
