// The preview's sound: while the preview plays forward at its own pace, the
// program plays the export's own mix through the sound server from the
// playhead on. The sound sets the clock: the program answers the moment the
// playhead's sample is heard, the playhead holds until then and runs from
// it, so the picture, the readout and the sound show the same instant.
// While paused, the sound for where the playhead stands is prepared ahead
// (its mix started and its stream waiting, silent, on the sound server), so
// a press of play only starts it. A jump while playing or an edit starts it
// again from the playhead; any other rate, or a stop, ends it. A closed
// (hidden) editor holds nothing on the server, and prepares again where it
// was paused once it is shown.
import type { NleDocument } from '../document/document';
import { type RawInvoke } from './native-frame';
import { errorText } from '../../shared/error-text';

// How far the playhead may stray from where the sound has it before the
// sound starts again from the playhead (a jump, not a late display frame).
const JUMP_US = 120_000;
// How long the playhead waits for the sound's answer before it runs on the
// page's own clock.
const WAIT_MS = 400;
// A sound heard after the playhead stopped waiting for it still sets the
// clock, the picture stepping back to it once, unless it came so much later
// that the step would be a jump of its own.
const CATCH_UP_MS = 1000;
// A paused playhead that moves again within this is still being dragged:
// the sound is prepared where it comes to rest.
const SETTLE_MS = 120;
// A picture painted in an animation frame reaches the screen about two
// display refreshes later (the page's paint, then the web view's
// compositing at the next refresh): the playhead drawn there is the
// sound's at that moment, so both are seen and heard together. Led by one
// refresh only, each white frame of a clicking test recording showed 10 to
// 28 ms after its click.
export const SHOWN_AFTER_MS = 2000 / 60;

interface Play {
  key: string;
  fromUs: number;
  // The page's time (performance.now()) the request went out, and the one
  // at which the sound at `fromUs` is heard, once the program answered.
  askedAt: number;
  heardAt: number | null;
  // The sound refused or was slow to answer: the page's clock runs the
  // playhead from `fromUs` at `askedAt`.
  ownClock: boolean;
  // The playhead stopped waiting for the answer (at `askedAt`).
  waitedOut: boolean;
}

export class PreviewSound {
  private playing: Play | null = null;
  // The sound waiting in the program, by document state and start.
  private prepared = '';
  private settle: ReturnType<typeof setTimeout> | null = null;
  // The program takes the asks in the order they were made.
  private asks: Promise<unknown> = Promise.resolve();
  // Where the paused playhead last came to rest, in which document.
  private paused: { doc: NleDocument; playheadUs: number } | null = null;

  constructor(
    private readonly invokeRaw: RawInvoke,
    private readonly failed: (detail: string) => void,
  ) {
    // A closed editor plays on no longer.
    globalThis.addEventListener?.('pagehide', () => this.release());
    globalThis.document?.addEventListener?.('visibilitychange', () => {
      if (globalThis.document.visibilityState === 'hidden') this.release();
      else if (this.paused && !this.playing) this.prepareAt(this.paused.doc, this.paused.playheadUs);
    });
  }

  // The playhead was at `playheadUs` at `at` (the page's clock,
  // performance.now()), moving at `rate`.
  follow(doc: NleDocument, playheadUs: number, rate: number, at: number): void {
    if (rate !== 0) this.paused = null;
    if (rate !== 1) {
      this.stop();
      if (rate === 0) this.prepareAt(doc, playheadUs);
      return;
    }
    this.cancelSettle();
    const key = `${doc.id}@${doc.revision}:${doc.activeSequenceId}`;
    const p = this.playing;
    if (p && p.key === key) {
      const expected = this.playheadAt(at) ?? p.fromUs + (at - p.askedAt) * 1000;
      if (Math.abs(expected - playheadUs) < JUMP_US) return;
    }
    const play: Play = { key, fromUs: Math.round(playheadUs), askedAt: at, heardAt: null, ownClock: false, waitedOut: false };
    this.playing = play;
    this.prepared = '';
    this.send({ document: doc, sequenceId: doc.activeSequenceId, fromUs: play.fromUs }, (reply) => {
      if (this.playing === play) this.answered(play, reply);
    }, (error) => {
      if (this.playing === play) play.ownClock = true;
      this.failed(errorText(error));
    });
  }

  // The program's answer to a play: the moment its first sample is heard,
  // which then sets the clock.
  private answered(play: Play, reply: unknown): void {
    const heardAtMs = (reply as { heardAtMs?: unknown } | null)?.heardAtMs;
    const heardAt = typeof heardAtMs === 'number' && Number.isFinite(heardAtMs) ? heardAtMs - performance.timeOrigin : null;
    if (!play.ownClock) {
      if (heardAt === null) play.ownClock = true;
      else play.heardAt = heardAt;
    } else if (play.waitedOut && heardAt !== null && heardAt - play.askedAt <= CATCH_UP_MS) {
      play.heardAt = heardAt;
      play.ownClock = false;
    }
  }

  // Where the sound has the playhead at the page's time `now`: held at its
  // start until the sound is heard, then the sound's own time; null when
  // the page's own clock runs it (no sound playing, or none that answered).
  playheadAt(now: number): number | null {
    const p = this.playing;
    if (!p || p.ownClock) return null;
    if (p.heardAt === null) {
      if (now - p.askedAt < WAIT_MS) return p.fromUs;
      // Too slow to wait for: the picture runs on from here.
      p.ownClock = true;
      p.waitedOut = true;
      p.askedAt = now;
      return null;
    }
    return p.fromUs + Math.max(0, now - p.heardAt) * 1000;
  }

  stop(): void {
    if (!this.playing) return;
    this.end();
  }

  // Ends the sound whether it plays or waits prepared.
  private release(): void {
    this.cancelSettle();
    if (this.playing || this.prepared) this.end();
  }

  private end(): void {
    this.playing = null;
    this.prepared = '';
    this.asks = this.asks.then(() => this.invokeRaw('nle_preview_sound_stop', new Uint8Array())).catch(() => undefined);
  }

  // The sound from the paused playhead, mixed ahead once the playhead is at
  // rest; a refusal is told when playing asks for it.
  private prepareAt(doc: NleDocument, playheadUs: number): void {
    const fromUs = Math.round(playheadUs);
    this.paused = { doc, playheadUs };
    const want = `${doc.id}@${doc.revision}:${doc.activeSequenceId}@${fromUs}`;
    if (want === this.prepared) return;
    this.cancelSettle();
    this.settle = setTimeout(() => {
      this.settle = null;
      if (this.playing) return;
      this.prepared = want;
      this.send({ document: doc, sequenceId: doc.activeSequenceId, fromUs, prepare: true }, () => undefined, () => {
        if (this.prepared === want) this.prepared = '';
      });
    }, SETTLE_MS);
  }

  private cancelSettle(): void {
    if (this.settle !== null) clearTimeout(this.settle);
    this.settle = null;
  }

  private send(fields: object, answered: (reply: unknown) => void, refused: (error: unknown) => void): void {
    const body = new TextEncoder().encode(JSON.stringify(fields));
    this.asks = this.asks
      .then(() => this.invokeRaw('nle_preview_sound_play', body))
      .then(answered, refused)
      .catch(() => undefined);
  }
}
