// The export dialog's side of the export commands: what the user picks, the
// request it becomes, and the job it follows until the file is written.
import { activeSequence, frameRateOf, type NleDocument } from './document';
import type { Invoke } from './session';

export type ExportFormat = 'mp4' | 'gif';
export type ExportQuality = 'fast' | 'balanced' | 'quality';

export interface ExportChoice {
  format: ExportFormat;
  quality: ExportQuality;
  // Output height; the width follows the sequence's shape. 0: the sequence's own.
  height: number;
  outputPath: string;
}

export interface JobProgress {
  jobId: string;
  kind: string;
  phase: string;
  completed: number;
  total: number;
  outputPath?: string | null;
  error?: string | null;
  cancellable?: boolean;
}

export const HEIGHTS = [0, 2160, 1080, 720, 480];
const GIF_FPS = 15;

const even = (n: number) => Math.max(2, Math.round(n / 2) * 2);

export function outputSize(doc: NleDocument, choice: Pick<ExportChoice, 'height' | 'format'>): { width: number; height: number; fps: number } {
  const seq = activeSequence(doc);
  const rate = frameRateOf(doc);
  const fps = choice.format === 'gif' ? GIF_FPS : Math.max(1, Math.round(rate.numerator / rate.denominator));
  if (!choice.height || choice.height >= seq.height) return { width: even(seq.width), height: even(seq.height), fps };
  return { width: even((seq.width * choice.height) / seq.height), height: even(choice.height), fps };
}

export function exportRequest(doc: NleDocument, choice: ExportChoice): Record<string, unknown> {
  const size = outputSize(doc, choice);
  return {
    document: doc,
    sequenceId: doc.activeSequenceId,
    outputPath: choice.outputPath,
    pipeline: 'compatible',
    quality: choice.quality,
    hardwarePreference: true,
    outputWidth: size.width,
    outputHeight: size.height,
    outputFps: size.fps,
    clickSoundEvents: null,
    captionRasters: null,
  };
}

// Whether the program has the command: a call without arguments is refused
// for the missing argument before any work when it has, and answered with
// "Command … not found" when it has not.
export async function hasCommand(invoke: Invoke, command: string): Promise<boolean> {
  try {
    await invoke(command, {});
    return true;
  } catch (error) {
    return !(typeof error === 'string' && error === `Command ${command} not found`);
  }
}

export function fraction(job: JobProgress): number {
  if (job.phase === 'completed') return 1;
  return job.total > 0 ? Math.min(1, Math.max(0, job.completed / job.total)) : 0;
}

export function finished(job: JobProgress): boolean {
  return job.phase === 'completed' || job.phase === 'failed' || job.phase === 'cancelled';
}

// A file name for the chooser from the project's name.
export function suggestedName(doc: NleDocument): string {
  const name = typeof doc.name === 'string' ? doc.name.trim() : '';
  const safe = name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').slice(0, 120);
  return safe || 'Vexlo export';
}
