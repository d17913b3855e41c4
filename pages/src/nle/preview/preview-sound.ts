// The preview's sound: while the preview plays forward at its own pace, the
// program plays the export's own mix through the sound server from the
// playhead on, held to the picture's clock: the playhead's time and the
// moment (the page's wall clock) it was there. A jump while playing or an
// edit starts it again from the playhead; any other rate, or a stop, ends it.
import type { NleDocument } from '../document/document';
import { type RawInvoke } from './native-frame';
import { errorText } from '../../shared/error-text';

// How far the playhead may stray from where the sound has it before the
// sound starts again from the playhead (a jump, not a late display frame).
const JUMP_US = 120_000;

export class PreviewSound {
  // What plays: the document state, and the playhead at a page time.
  private playing: { key: string; fromUs: number; at: number } | null = null;
  // The program takes the asks in the order they were made.
  private asks: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly invokeRaw: RawInvoke,
    private readonly failed: (detail: string) => void,
  ) {
    // A closed editor plays on no longer.
    globalThis.addEventListener?.('pagehide', () => this.stop());
  }

  // The playhead was at `playheadUs` at `at` (the page's clock,
  // performance.now()), moving at `rate`.
  follow(doc: NleDocument, playheadUs: number, rate: number, at: number): void {
    if (rate !== 1) {
      this.stop();
      return;
    }
    const key = `${doc.id}@${doc.revision}:${doc.activeSequenceId}`;
    const p = this.playing;
    if (p && p.key === key && Math.abs(p.fromUs + (at - p.at) * 1000 - playheadUs) < JUMP_US) return;
    this.playing = { key, fromUs: playheadUs, at };
    const fields = { document: doc, sequenceId: doc.activeSequenceId, fromUs: Math.round(playheadUs), sentAtMs: performance.timeOrigin + at };
    const body = new TextEncoder().encode(JSON.stringify(fields));
    this.asks = this.asks
      .then(() => this.invokeRaw('nle_preview_sound_play', body))
      .catch((error) => this.failed(errorText(error)));
  }

  stop(): void {
    if (!this.playing) return;
    this.playing = null;
    this.asks = this.asks.then(() => this.invokeRaw('nle_preview_sound_stop', new Uint8Array())).catch(() => undefined);
  }
}
