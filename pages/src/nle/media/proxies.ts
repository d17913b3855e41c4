// Proxies: a lighter copy of each video asset that the preview plays in its
// place (720 lines of H.264 with a key frame every two seconds, so seeking
// stays quick). The program makes one per asset and package as a job (none
// for a video kept with its alpha); the page asks once per asset, follows
// the job and switches the preview over when the proxy is ready.
import type { NleDocument, Obj } from '../document/document';
import type { JobProgress } from '../export/export';
import type { Invoke } from '../document/session';
import { isJob, jobOf, type JobRequest } from '../jobs/job-reply';

export interface ProxyJob extends JobProgress {
  resourceUrl?: string | null;
}

export interface ProxyStatus {
  phase: string; // "queued", "running", "completed", "failed", "cancelled"
  percent: number;
  url: string | null;
  error: string | null;
}

// The longest a picture waits for the program's answer to its asset's
// proxy request.
const ANSWER_WAIT_MS = 500;

const ASSET_ID = /^[A-Za-z0-9_-]{1,160}$/;
const FINGERPRINT = /^[0-9a-fA-F]{64}$/;

// Whether a video is kept with its alpha (a motion graphic always is). An
// H.264 proxy would drop the alpha and show it opaque: the program's
// preview reads such a video from its own file, or a light copy of it.
function keepsAlpha(asset: Obj): boolean {
  return asset.hasAlpha === true || (asset.motion !== undefined && asset.motion !== null);
}

// The program's request for an asset's proxy, or null when the asset can
// have none (not a video, kept with its alpha, offline, or missing its
// file, fingerprint or duration).
export function proxyRequest(projectPath: string, assetId: string, asset: Obj): JobRequest | null {
  if (asset.kind !== 'video' || keepsAlpha(asset) || asset.offline === true || !ASSET_ID.test(assetId)) return null;
  const path = (asset.location as Obj | null)?.path;
  const fingerprint = (asset.fingerprint as Obj | null)?.partialSha256;
  const duration = asset.durationUs;
  if (typeof path !== 'string' || !path) return null;
  if (typeof fingerprint !== 'string' || !FINGERPRINT.test(fingerprint)) return null;
  if (typeof duration !== 'number' || !Number.isSafeInteger(duration) || duration <= 0) return null;
  return { request: { projectPath, assetPath: path, assetId, fingerprint, durationUs: duration, quality: 'performance' } };
}

export function statusOf(job: ProxyJob): ProxyStatus {
  const percent = job.total > 0 ? Math.max(0, Math.min(100, Math.floor((job.completed * 100) / job.total))) : 0;
  const done = job.phase === 'completed';
  return {
    phase: job.phase,
    percent: done ? 100 : percent,
    url: done && typeof job.resourceUrl === 'string' && job.resourceUrl ? job.resourceUrl : null,
    error: typeof job.error === 'string' ? job.error : null,
  };
}

export class Proxies {
  private readonly statuses = new Map<string, ProxyStatus>();
  private readonly assetOfJob = new Map<string, string>();
  private readonly asked = new Set<string>();
  // The program's answers not come back yet, by asset: a package that holds
  // the asset's proxy already answers with its address at once.
  private readonly unanswered = new Map<string, Promise<void>>();

  constructor(
    private readonly invoke: Invoke,
    private readonly changed: (assetId: string) => void,
  ) {}

  url(assetId: string): string | null {
    return this.statuses.get(assetId)?.url ?? null;
  }

  status(assetId: string): ProxyStatus | undefined {
    return this.statuses.get(assetId);
  }

  // Whether the program has yet to answer this asset's request.
  awaiting(assetId: string): boolean {
    return this.unanswered.has(assetId);
  }

  // Settles once the program has answered this asset's request (at once
  // when none is out), or after `mostMs` however it stands: a picture of
  // the asset asked before would be of its source, whose light copy the
  // program would then make for nothing when the package holds the proxy
  // already; a slow answer (a proxy to be made first) keeps no picture
  // waiting longer than that.
  answered(assetId: string, mostMs = ANSWER_WAIT_MS): Promise<void> {
    const pending = this.unanswered.get(assetId);
    if (!pending) return Promise.resolve();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, mostMs)));
    return Promise.race([pending, bound]).finally(() => clearTimeout(timer));
  }

  // Asks for the proxy of every video asset not asked for yet in this
  // package. Without a package there is nowhere to keep one.
  ensure(projectPath: string | null, doc: NleDocument): void {
    if (!projectPath) return;
    for (const [id, asset] of Object.entries(doc.assets)) {
      const key = `${projectPath}\u0000${id}`;
      if (this.asked.has(key)) continue;
      const request = proxyRequest(projectPath, id, asset);
      if (!request) continue;
      this.asked.add(key);
      const answer = this.invoke('nle_generate_proxy', request).then(
        (reply) => {
          if (isJob(reply)) {
            const job = jobOf<ProxyJob>(reply);
            this.assetOfJob.set(job.jobId, id);
            this.update(id, statusOf(job));
          }
        },
        // Refused before any job: the window has no media approval for the
        // package yet (a montage not saved), so the source plays instead.
        // The request is made again for the package it is saved as.
        () => undefined,
      );
      const settled = answer.finally(() => {
        if (this.unanswered.get(id) === settled) this.unanswered.delete(id);
      });
      this.unanswered.set(id, settled);
    }
  }

  // A job's progress event; other jobs' events are not ours.
  progress(job: ProxyJob): void {
    if (!job || job.kind !== 'proxy') return;
    const id = this.assetOfJob.get(job.jobId);
    if (id !== undefined) this.update(id, statusOf(job));
  }

  private update(assetId: string, status: ProxyStatus): void {
    const before = this.statuses.get(assetId);
    // A late event of a job never takes a ready proxy back.
    if (before?.url && !status.url) return;
    if (before && before.phase === status.phase && before.percent === status.percent && before.url === status.url) return;
    this.statuses.set(assetId, status);
    // The program's own text of a failure is for the log; the bin says it
    // in a sentence of its own.
    if (status.error && status.error !== before?.error) console.warn(`proxy of ${assetId}: ${status.error}`);
    this.changed(assetId);
  }
}
