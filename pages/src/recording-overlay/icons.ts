// Stroke icons of the control bar's and the launcher's round buttons
// (24-unit boxes), drawn with the pages' SVG helper: emoji and
// symbol glyphs are missing from many desktops' fonts and left the buttons
// blank.
import { icon } from '../shared/svg-icons';

export const BUTTON_ICONS = {
  microphone: 'M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7',
  microphoneOff: 'M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7M4 4l16 16',
  camera: 'M3 7h12v10H3zM15 10.5l6-3.5v10l-6-3.5',
  cameraOff: 'M3 7h12v10H3zM15 10.5l6-3.5v10l-6-3.5M2 3l19 18',
  close: 'M6 6l12 12M18 6L6 18',
} as const;

export type ButtonIcon = keyof typeof BUTTON_ICONS;

// Puts `name`'s icon into `button` in place of any earlier one.
export function setButtonIcon(button: HTMLElement, name: ButtonIcon): void {
  if (button.dataset.icon === name) return;
  button.dataset.icon = name;
  button.querySelector(':scope > .vx-rec-icon')?.remove();
  button.prepend(icon(BUTTON_ICONS[name], 'vx-rec-icon'));
}
