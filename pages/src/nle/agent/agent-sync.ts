// Lining clips up by their sound: what the program's sync job reads of each
// clip, the job itself, and the moves its lags ask for.
import { AgentError } from './agent-errors';
import { findClip, moveClip, shiftAll, type NleDocument, type Obj } from '../document/document';
import type { Invoke } from '../document/session';
import { jobOf } from '../jobs/job-reply';

export interface SyncResult {
  clipId: string;
  ok: boolean;
  lagUs: number;
  confidence?: number | null;
  error?: string | null;
}

interface SyncJob {
  jobId: string;
  phase: string;
  error?: string | null;
  audioSync?: { results?: SyncResult[] } | null;
}

export interface SyncRunner {
  readonly invoke: Invoke;
  waitForJob<T extends { jobId: string; phase: string }>(job: T): Promise<T>;
}

// What the sync job reads of a clip: its media file and source range.
export function syncSource(doc: NleDocument, clipId: string) {
  const found = findClip(doc, clipId);
  if (!found) throw new AgentError('NOT_FOUND', `Clip ${clipId} does not exist`);
  const { clip } = found;
  const asset = doc.assets[clip.assetId] ?? {};
  const location = asset.location as Obj | null | undefined;
  if (!location || typeof location.path !== 'string') throw new AgentError('UNAVAILABLE', `Clip ${clipId} has no media file`);
  if (asset.kind === 'image' || (asset.kind === 'video' && !(typeof asset.audioChannels === 'number' && asset.audioChannels > 0)))
    throw new AgentError('INVALID_REQUEST', `Clip ${clipId} has no sound`);
  return {
    clipId, assetId: clip.assetId, assetPath: location.path, sourceStartUs: clip.sourceStartUs, sourceDurationUs: clip.sourceDurationUs,
  };
}

// Starts the program's sync job of the sources against the first.
export async function startAudioSync(invoke: Invoke, projectPath: string, sources: ReturnType<typeof syncSource>[]) {
  return jobOf<SyncJob>(await invoke('nle_sync_audio', {
    request: { projectPath, reference: sources[0], others: sources.slice(1) },
  }));
}

// Runs the program's sync job of the sources against the first, to its end.
export async function runAudioSync(agent: SyncRunner, projectPath: string, sources: ReturnType<typeof syncSource>[]) {
  const job = await agent.waitForJob(await startAudioSync(agent.invoke, projectPath, sources));
  if (job.phase !== 'completed' || !job.audioSync)
    throw new AgentError(job.phase === 'cancelled' ? 'UNAVAILABLE' : 'INTERNAL', job.error ?? `The audio sync job ended ${job.phase}`);
  return { jobId: job.jobId, results: job.audioSync.results ?? [] };
}

// A positive lag: the clip's sound comes later in its media than the
// reference's, so the clip starts that much earlier on the timeline. With
// `fromZero` a clip that would start before zero moves everything later
// instead; otherwise that clip stays where it is.
export function alignByLag(doc: NleDocument, referenceClipId: string, results: SyncResult[], fromZero = false) {
  const usable = results.filter((r) => r.ok && typeof r.lagUs === 'number' && findClip(doc, r.clipId));
  let start = doc;
  if (fromZero) start = shiftAll(doc, Math.max(0, ...usable.map((r) => r.lagUs - findClip(doc, referenceClipId)!.clip.timelineStartUs)));
  const reference = findClip(start, referenceClipId)!.clip.timelineStartUs;
  const aligned: string[] = [];
  const next = usable.reduce((acc, r) => {
    const target = reference - r.lagUs;
    const moved = moveClip(acc, r.clipId, target);
    if (findClip(moved, r.clipId)?.clip.timelineStartUs === target) aligned.push(r.clipId);
    return moved;
  }, start);
  return { doc: next, aligned };
}

export function syncReport(results: SyncResult[], aligned: string[]) {
  return results.map((r) => ({
    clipId: r.clipId, ok: r.ok, lagUs: r.lagUs, confidence: r.confidence ?? null, error: r.error ?? null, aligned: aligned.includes(r.clipId),
  }));
}
