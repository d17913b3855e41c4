// Thumbnails in the media bin and waveforms on the timeline. The program's
// analysis of an asset writes a small still and the sound's peaks into the
// package's cache; the page first asks for a stored analysis, and only when
// there is none starts the analysis job, follows it and asks again once it is
// done. Without a package there is no cache, so a montage not yet saved shows
// neither.
import type { NleDocument, Obj } from '../document/document';
import type { JobProgress } from '../export/export';
import type { Invoke } from '../document/session';
import { waveformOf, type Waveform } from './waveform';
import { jobOf, type JobRequest } from '../jobs/job-reply';

const ASSET_ID = /^[A-Za-z0-9_-]{1,160}$/;
const FINGERPRINT = /^[0-9a-fA-F]{64}$/;

interface AnalysisKey {
  projectPath: string;
  assetId: string;
  fingerprint: string;
}

// What identifies an asset's stored analysis, or null when the asset has
// neither picture nor sound to show or lacks what the program checks.
export function analysisKey(projectPath: string, assetId: string, asset: Obj): AnalysisKey | null {
  if ((asset.kind !== 'video' && asset.kind !== 'audio') || asset.offline === true || !ASSET_ID.test(assetId)) return null;
  const fingerprint = (asset.fingerprint as Obj | null)?.partialSha256;
  if (typeof fingerprint !== 'string' || !FINGERPRINT.test(fingerprint)) return null;
  return { projectPath, assetId, fingerprint };
}

export function analysisRequest(key: AnalysisKey, asset: Obj): JobRequest | null {
  const path = (asset.location as Obj | null)?.path;
  const duration = asset.durationUs;
  if (typeof path !== 'string' || !path) return null;
  if (typeof duration !== 'number' || !Number.isSafeInteger(duration) || duration <= 0) return null;
  const channels = asset.audioChannels;
  const hasAudio = asset.kind === 'audio' || (typeof channels === 'number' && channels > 0);
  return {
    request: {
      projectPath: key.projectPath,
      assetPath: path,
      assetId: key.assetId,
      fingerprint: key.fingerprint,
      durationUs: duration,
      hasVideo: asset.kind === 'video',
      hasAudio,
    },
  };
}

// The thumbnail's address in a stored analysis, or null when it has none.
export function thumbnailUrl(reply: unknown): string | null {
  const r = reply as { thumbnailPath?: unknown; mediaResources?: unknown } | null;
  if (!r || typeof r !== 'object' || typeof r.thumbnailPath !== 'string' || !Array.isArray(r.mediaResources)) return null;
  const found = (r.mediaResources as { path?: unknown; resourceUrl?: unknown }[]).find(
    (m) => !!m && m.path === r.thumbnailPath && typeof m.resourceUrl === 'string' && m.resourceUrl !== '',
  );
  return found ? (found.resourceUrl as string) : null;
}

export class Thumbnails {
  private readonly urls = new Map<string, string>();
  private readonly waves = new Map<string, Waveform>();
  private readonly asked = new Set<string>();
  private readonly keyOfJob = new Map<string, AnalysisKey>();
  // Jobs seen ending before the reply that started them came back.
  private readonly ended = new Set<string>();

  constructor(
    private readonly invoke: Invoke,
    private readonly changed: (assetId: string) => void,
  ) {}

  url(assetId: string): string | null {
    return this.urls.get(assetId) ?? null;
  }

  waveform(assetId: string): Waveform | null {
    return this.waves.get(assetId) ?? null;
  }

  // Looks up (and if need be makes) the analysis of every video and sound
  // asset not asked for yet in this package.
  ensure(projectPath: string | null, doc: NleDocument): void {
    if (!projectPath) return;
    for (const [id, asset] of Object.entries(doc.assets)) {
      const key = analysisKey(projectPath, id, asset);
      if (!key) continue;
      const seen = `${projectPath}\u0000${id}\u0000${key.fingerprint}`;
      if (this.asked.has(seen)) continue;
      this.asked.add(seen);
      void this.lookUp(key).then((found) => {
        if (found) return;
        const request = analysisRequest(key, asset);
        if (!request) return;
        this.invoke('nle_analyze_asset', request).then(
          (reply) => this.follow(key, jobOf<JobProgress>(reply)),
          // Refused (no media approval for this package yet, the source
          // gone): the bin shows the asset without a picture.
          () => undefined,
        );
      });
    }
  }

  // An analysis job's progress event; other jobs' events are not ours.
  progress(job: JobProgress): void {
    if (!job || job.kind !== 'analysis') return;
    const key = this.keyOfJob.get(job.jobId);
    if (key) this.follow(key, job);
    else if (job.phase === 'completed' || job.phase === 'failed' || job.phase === 'cancelled') {
      if (this.ended.size >= 256) this.ended.clear();
      this.ended.add(job.jobId);
    }
  }

  private follow(key: AnalysisKey, job: JobProgress): void {
    if (!job || typeof job.jobId !== 'string') return;
    if (this.ended.delete(job.jobId) || job.phase === 'completed') {
      this.keyOfJob.delete(job.jobId);
      void this.lookUp(key);
    } else if (job.phase === 'failed' || job.phase === 'cancelled') this.keyOfJob.delete(job.jobId);
    else this.keyOfJob.set(job.jobId, key);
  }

  private async lookUp(key: AnalysisKey): Promise<boolean> {
    let reply: unknown;
    try {
      reply = await this.invoke('nle_get_asset_analysis', { ...key });
    } catch {
      return false;
    }
    if (!reply || typeof reply !== 'object') return false;
    const url = thumbnailUrl(reply);
    const wave = waveformOf(reply);
    let changed = false;
    if (url && this.urls.get(key.assetId) !== url) {
      this.urls.set(key.assetId, url);
      changed = true;
    }
    if (wave) {
      this.waves.set(key.assetId, wave);
      changed = true;
    }
    if (changed) this.changed(key.assetId);
    return true;
  }
}
