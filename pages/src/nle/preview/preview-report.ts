// A report on the preview's playback for the program's logs: how long the
// latest paints took and what the preview showed, so that a slow or stuck
// preview can be looked into after the fact. The program stores the text as
// it is and never reads it again.
import type { NleDocument } from '../document/document';
import type { Invoke } from '../document/session';

export const REPORT_VERSION = 1;
const KEPT_PAINTS = 240;

// The durations of the latest paints, oldest first, in milliseconds.
export class PaintLog {
  private readonly times: number[] = [];

  add(ms: number): void {
    this.times.push(Math.round(ms * 10) / 10);
    if (this.times.length > KEPT_PAINTS) this.times.shift();
  }

  get paints(): readonly number[] {
    return this.times;
  }
}

export interface PreviewState {
  doc: NleDocument;
  playheadUs: number;
  rate: number;
  cachedFrames: number;
  paints: readonly number[];
}

function percentile(sorted: number[], p: number): number | null {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export function previewReport(state: PreviewState, now: Date, userAgent: string): string {
  const sorted = [...state.paints].sort((a, b) => a - b);
  return JSON.stringify({
    version: REPORT_VERSION,
    createdAt: now.toISOString(),
    documentId: state.doc.id,
    revision: state.doc.revision,
    sequenceId: state.doc.activeSequenceId,
    playheadUs: state.playheadUs,
    rate: state.rate,
    cachedFrames: state.cachedFrames,
    paintMs: { count: sorted.length, p50: percentile(sorted, 50), p95: percentile(sorted, 95), latest: state.paints },
    userAgent,
  });
}

// Hands the report to the program; its answer is the saved file's path.
export async function savePreviewReport(invoke: Invoke, report: string): Promise<string> {
  return String(await invoke('nle_save_preview_diagnostics', { report }));
}

// Shows a saved report selected in its folder; the program shows only a
// report it saved.
export async function revealPreviewReport(invoke: Invoke, path: string): Promise<void> {
  await invoke('nle_reveal_preview_report', { path });
}
