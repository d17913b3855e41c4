// Clip waveforms from the program's audio envelope: one level per 5 ms of an
// asset's sound, kept in the package's cache. The page asks once per asset
// and package; when the program has no valid stored envelope it starts a job,
// and the page asks again once that job has ended. Without a package there is
// no cache, so a montage not yet saved draws none.
import type { NleDocument, Obj } from '../document/document';
import type { JobProgress } from '../export/export';
import type { Invoke } from '../document/session';
import type { Waveform } from './waveform';
import type { JobRequest } from '../jobs/job-reply';

const ASSET_ID = /^[A-Za-z0-9_-]{1,160}$/;
const FINGERPRINT = /^[0-9a-fA-F]{64}$/;
// A level byte is half decibels above -120 dB of mean power. It is drawn as
// the amplitude of a sine of that power (its RMS times √2), so a steady tone
// stands as high as its peaks and the drawing matches the analysis's peaks.
export function levelHeight(level: number): number {
  const db = level / 2 - 120;
  return Math.max(0, Math.min(1, Math.SQRT2 * 10 ** (db / 20)));
}

// The waveform of an envelope reply, or null when it carries no levels.
export function envelopeWave(reply: unknown): Waveform | null {
  const r = reply as { bucketUs?: unknown; levels?: unknown } | null;
  if (!r || typeof r !== 'object' || typeof r.levels !== 'string' || r.levels === '') return null;
  const bucketUs = typeof r.bucketUs === 'number' && r.bucketUs > 0 ? r.bucketUs : 5000;
  let bytes: string;
  try {
    bytes = atob(r.levels);
  } catch {
    return null;
  }
  const peaks = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i++) peaks[i] = levelHeight(bytes.charCodeAt(i));
  return { peaks, bucketUs };
}

// The program's request for an asset's envelope, or null when it can have none.
export function envelopeRequest(projectPath: string, assetId: string, asset: Obj): JobRequest | null {
  if (asset.offline === true || !ASSET_ID.test(assetId)) return null;
  const sound = asset.kind === 'audio' || (asset.kind === 'video' && Number(asset.audioChannels) > 0);
  const path = (asset.location as Obj | null)?.path;
  const fingerprint = (asset.fingerprint as Obj | null)?.partialSha256;
  if (!sound || typeof path !== 'string' || !path || typeof fingerprint !== 'string' || !FINGERPRINT.test(fingerprint))
    return null;
  return { request: { projectPath, assetPath: path, assetId, fingerprint } };
}

export class Envelopes {
  private readonly waves = new Map<string, Waveform>();
  private readonly asked = new Set<string>();
  private readonly requestOfJob = new Map<string, { assetId: string; request: JobRequest }>();

  constructor(
    private readonly invoke: Invoke,
    private readonly changed: (assetId: string) => void,
  ) {}

  waveform(assetId: string): Waveform | null {
    return this.waves.get(assetId) ?? null;
  }

  ensure(projectPath: string | null, doc: NleDocument): void {
    if (!projectPath) return;
    for (const [id, asset] of Object.entries(doc.assets)) {
      const request = envelopeRequest(projectPath, id, asset);
      if (!request) continue;
      const seen = JSON.stringify(request);
      if (this.asked.has(seen)) continue;
      this.asked.add(seen);
      void this.ask(id, request);
    }
  }

  // An envelope job's end: its asset is asked for again, now from the cache.
  progress(job: JobProgress): void {
    const waiting = job && this.requestOfJob.get(job.jobId);
    if (!waiting) return;
    if (job.phase === 'completed') void this.ask(waiting.assetId, waiting.request);
    if (job.phase === 'completed' || job.phase === 'failed' || job.phase === 'cancelled') this.requestOfJob.delete(job.jobId);
  }

  private async ask(assetId: string, request: JobRequest): Promise<void> {
    let reply: { job?: JobProgress | null } | null;
    try {
      reply = (await this.invoke('nle_audio_envelope', request)) as { job?: JobProgress | null } | null;
    } catch {
      // Refused (the package not approved, the source gone): no waveform.
      return;
    }
    const wave = envelopeWave(reply);
    if (wave) {
      this.waves.set(assetId, wave);
      this.changed(assetId);
      return;
    }
    const job = reply?.job;
    if (!job || typeof job.jobId !== 'string') return;
    if (job.phase === 'completed') void this.ask(assetId, request);
    else if (job.phase !== 'failed' && job.phase !== 'cancelled') this.requestOfJob.set(job.jobId, { assetId, request });
  }
}
