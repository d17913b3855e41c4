// Entry of the capture overlay windows ("overlay-<n>"). The native side
// calls window.__VEXLO_RESET__ when it reuses the window for a new capture.
import '../styles/tokens.css';
import './overlay.css';
import { startCapture } from './overlay';

declare global {
  interface Window {
    __VEXLO_RESET__?: () => void;
  }
}

window.__VEXLO_RESET__ = () => void startCapture();
void startCapture();
