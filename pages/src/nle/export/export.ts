// The export dialog's side of the export commands: what the user picks, the
// request it becomes, and the job it follows until the file is written.
import { activeSequence, frameRateOf, type NleDocument, type Obj } from '../document/document';
import type { Invoke } from '../document/session';
import type { CommandName } from '../../bridge';
import { jobOf } from '../jobs/job-reply';
import { COMMAND_NOT_FOUND, errorText, refusalCode } from '../../shared/error-text';

export type ExportFormat = 'mp4' | 'gif';
export type ExportQuality = 'fast' | 'balanced' | 'quality';
// 'auto' asks for the program's own GPU compositor and takes Compatible when
// the orchestration says the scene does not qualify; the other two ask for
// their pipeline alone.
export type ExportRoute = 'auto' | 'vaderaziz' | 'compatible';

export interface ExportChoice {
  format: ExportFormat;
  quality: ExportQuality;
  // Output height; the width follows the sequence's shape. 0: the sequence's own.
  height: number;
  outputPath: string;
  // The person agreed to replace the file that stands at `outputPath`; the
  // program replaces none otherwise.
  replaceExisting?: boolean;
  // Callers that pick no route (the agent) keep the CPU compositor.
  route?: ExportRoute;
  // Whether hardware encoders and GPU composition may be used.
  hardware?: boolean;
  // False on a computer without a graphics card, where the box stays off:
  // Compatible then tries no card's encoder, and the fast route, which
  // draws on the processor there, is still asked for.
  hardwareAvailable?: boolean;
}

export interface JobProgress {
  jobId: string;
  kind: string;
  phase: string;
  completed: number;
  total: number;
  fps?: number;
  etaMs?: number | null;
  backend?: string;
  fallbackReason?: string | null;
  outputPath?: string | null;
  error?: string | null;
  // What the person can act on in a failure ("network", "diskFull"...).
  errorCause?: string | null;
  // The asset whose file went away while the run read it, when that is why it failed.
  assetId?: string | null;
  cancellable?: boolean;
}

export const HEIGHTS = [0, 2160, 1080, 720, 480];
// What the dialog offers first: the fast route where the scene allows it.
export const DIALOG_DEFAULTS = { quality: 'balanced', height: 0, route: 'auto', hardware: true } as const;
const GIF_FPS = 15;

const even = (n: number) => Math.max(2, Math.round(n / 2) * 2);

export function outputSize(doc: NleDocument, choice: Pick<ExportChoice, 'height' | 'format'>): { width: number; height: number; fps: number } {
  const seq = activeSequence(doc);
  const rate = frameRateOf(doc);
  const fps = choice.format === 'gif' ? GIF_FPS : Math.max(1, Math.round(rate.numerator / rate.denominator));
  if (!choice.height || choice.height >= seq.height) return { width: even(seq.width), height: even(seq.height), fps };
  return { width: even((seq.width * choice.height) / seq.height), height: even(choice.height), fps };
}

// A GIF is never a full-GPU export (its palette pass runs on the CPU); with
// hardware off the GPU route would only be refused for it.
export function requestedPipeline(choice: Pick<ExportChoice, 'format' | 'route' | 'hardware' | 'hardwareAvailable'>): 'vaderaziz' | 'compatible' {
  const route = choice.route ?? 'compatible';
  if (route === 'vaderaziz') return 'vaderaziz';
  const refusedByUser = choice.hardware === false && choice.hardwareAvailable !== false;
  if (route === 'compatible' || choice.format === 'gif' || refusedByUser) return 'compatible';
  return 'vaderaziz';
}

function hardwarePreference(choice: Pick<ExportChoice, 'hardware' | 'hardwareAvailable'>, pipeline: string): boolean {
  if (choice.hardwareAvailable === false) return pipeline === 'vaderaziz';
  return choice.hardware ?? true;
}

// `captionRasters`: the captions as the page painted them for the GPU
// route; null sends none.
// `clickSoundEvents`: the click sounds' plan (click-sounds.ts), null when
// the sequence wants none.
export function exportRequest(
  doc: NleDocument, choice: ExportChoice, captionRasters: Obj[] | null = null, clickSoundEvents: number[] | null = null,
): Record<string, unknown> {
  const size = outputSize(doc, choice);
  const pipeline = requestedPipeline(choice);
  return {
    document: doc,
    sequenceId: doc.activeSequenceId,
    outputPath: choice.outputPath,
    pipeline,
    quality: choice.quality,
    hardwarePreference: hardwarePreference(choice, pipeline),
    outputWidth: size.width,
    outputHeight: size.height,
    outputFps: size.fps,
    clickSoundEvents,
    captionRasters,
  };
}

// A refusal of the fast route as the program sends it: its code, its own
// text (for Details) and the things of the document it named, the first
// thing it refused first.
export interface RouteRefusal {
  code: string;
  message: string;
  reasons: { code: string; text: string }[];
}

export function routeRefusalOf(error: unknown): RouteRefusal | null {
  if (typeof error !== 'object' || error === null) return null;
  const { code, message, reasons } = error as Partial<RouteRefusal>;
  if (typeof code !== 'string' || typeof message !== 'string' || !Array.isArray(reasons)) return null;
  const named = reasons.filter((r) => typeof r?.code === 'string' && typeof r?.text === 'string');
  return { code, message, reasons: named };
}

export interface StartedExport {
  job: JobProgress;
  // Why the GPU route was refused when the export fell back to Compatible:
  // the code of the first thing it named, and the refusal as the program
  // worded it.
  refusal: string | null;
  refusalText?: string;
}

// The code of the fast route's refusal that sends the export to Compatible,
// or null when the error is no such refusal: the route refuses with a
// record that names its reasons (a GIF's among them), the first one first;
// a refusal in text is an error of its own, whatever its words.
function fallbackReason(error: unknown): string | null {
  const named = routeRefusalOf(error);
  if (!named) return null;
  return named.reasons[0]?.code ?? 'other';
}

// Starts the export the user chose; under 'auto' a refusal of the GPU route
// starts the same export through Compatible, which draws the captions
// itself.
export async function startExport(
  invoke: Invoke, doc: NleDocument, choice: ExportChoice, captionRasters: Obj[] | null = null, clickSoundEvents: number[] | null = null,
): Promise<StartedExport> {
  const request = exportRequest(doc, choice, captionRasters, choice.format === 'gif' ? null : clickSoundEvents);
  const replaceExisting = choice.replaceExisting === true;
  try {
    return { job: jobOf<JobProgress>(await invoke('nle_start_export', { request, replaceExisting })), refusal: null };
  } catch (error) {
    const refusal = (choice.route ?? 'compatible') === 'auto' ? fallbackReason(error) : null;
    if (refusal === null) throw error;
    const compatible = { ...request, pipeline: 'compatible', hardwarePreference: hardwarePreference(choice, 'compatible'), captionRasters: null };
    const job = jobOf<JobProgress>(await invoke('nle_start_export', { request: compatible, replaceExisting }));
    return { job, refusal, refusalText: routeRefusalOf(error)?.message ?? errorText(error) };
  }
}

// Whether the program has the command: a call without arguments is refused
// for the missing argument before any work when it has, and refused with the
// bridge's command-not-found code when it has not.
export async function hasCommand(invoke: Invoke, command: CommandName): Promise<boolean> {
  try {
    await invoke(command, {});
    return true;
  } catch (error) {
    return refusalCode(error) !== COMMAND_NOT_FOUND;
  }
}

export function fraction(job: JobProgress): number {
  if (job.phase === 'completed') return 1;
  return job.total > 0 ? Math.min(1, Math.max(0, job.completed / job.total)) : 0;
}

export interface ProgressFigures {
  percent: number;
  framesDone: number;
  frames: number;
  // Frames per second the job renders, and that as a multiple of playback.
  fps: number;
  speed: number;
  // Seconds left, when the job has an estimate.
  secondsLeft: number | null;
}

// What the progress line shows, from the job's progress (completed and total
// in microseconds of the output) and the output's frame rate.
const MAX_ETA_MS = 100 * 86_400_000;

const SETTLED_SHARE = 0.05;

export function progressFigures(job: JobProgress, outputFps: number): ProgressFigures {
  const rate = Math.max(1, outputFps);
  const frames = Math.max(1, Math.ceil((job.total / 1e6) * rate));
  const framesDone = Math.min(frames, Math.floor((Math.max(0, job.completed) / 1e6) * rate + 1e-6));
  const fps = Number.isFinite(job.fps) && (job.fps ?? 0) > 0 ? (job.fps as number) : 0;
  // The job caps an estimate it cannot make at the largest count it holds.
  const eta = typeof job.etaMs === 'number' && job.etaMs >= 0 && job.etaMs < MAX_ETA_MS ? job.etaMs : null;
  // The first figures measure the start (opening, the first frames), not
  // the pace: an estimate waits until a twentieth of the job is done.
  const settled = fraction(job) >= SETTLED_SHARE;
  return {
    percent: Math.floor(fraction(job) * 100),
    framesDone: job.phase === 'completed' ? frames : framesDone,
    frames,
    fps,
    speed: fps / rate,
    secondsLeft: eta === null || !settled ? null : Math.ceil(eta / 1000),
  };
}

// "m:ss", or "h:mm:ss" from an hour on.
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const pad = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${pad(m)}:${pad(s % 60)}` : `${m}:${pad(s % 60)}`;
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
