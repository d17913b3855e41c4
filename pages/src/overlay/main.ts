// Entry of the capture overlay windows ("overlay-<n>"). The native side
// calls window.__VEXLO_RESET__ when it reuses the window for a new capture
// and window.__VEXLO_END__ when it ends a capture the page did not end.
import '../styles/tokens.css';
import './overlay.css';
import { invoke, listen } from '../bridge';
import { answerStickerPreparation } from '../shared/sticker-preparation';
import { endCapture, startCapture } from './overlay';

declare global {
  interface Window {
    __VEXLO_RESET__?: () => void;
    __VEXLO_END__?: () => void;
  }
}

window.__VEXLO_RESET__ = () => void startCapture();
window.__VEXLO_END__ = () => endCapture();
void answerStickerPreparation({ invoke, listen });
void startCapture();
