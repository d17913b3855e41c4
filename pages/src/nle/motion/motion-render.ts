// One render of a motion template into the project's package: the program's
// job, waited for until its master is published. Both the placing of a new
// template and the editing of a placed one's parameters go through here, so
// the master's media address is learnt the same way each time.
import type { MotionRender } from '../agent/agent';
import type { FrameRate, Obj, Probe } from '../document/document';
import type { Invoke } from '../document/session';
import { errorText } from '../../shared/error-text';
import { jobOf, type JobRecord } from '../jobs/job-reply';

export interface MotionRequest {
  projectPath: string;
  assetId: string;
  templateId: string;
  params: Obj;
  width: number;
  height: number;
  fps: FrameRate;
  durationUs: number;
  // The asset's revision the new render replaces, when it replaces one.
  baseAssetRevision?: number;
}

export interface MotionMaster {
  render: MotionRender;
  // The master's file and the address this window reads it by.
  resource: { path: string; resourceUrl: string } | null;
}

const FINISHED = new Set(['completed', 'failed', 'cancelled']);
const POLL_MS = 250;

// How far a job is, 0 to 1, once its record counts its frames.
function doneOf(job: Obj): number | null {
  const completed = Number(job.completed), total = Number(job.total);
  return Number.isFinite(completed) && Number.isFinite(total) && total > 0 ? Math.min(1, Math.max(0, completed / total)) : null;
}

// The published master, or an error carrying the job's own text;
// `progress` hears how far the render is while it runs.
export async function renderMotionMaster(
  invoke: Invoke,
  request: MotionRequest,
  progress?: (done: number) => void,
): Promise<MotionMaster> {
  let job = jobOf<JobRecord & Obj>(await invoke('nle_motion_render', { request: { ...request } }));
  while (!FINISHED.has(String(job.phase))) {
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    job = jobOf<JobRecord & Obj>(await invoke('nle_get_job', { jobId: job.jobId }));
    const done = doneOf(job);
    if (done !== null) progress?.(done);
  }
  const made = job.motion as { renderHash: string; probe: Probe } | null | undefined;
  if (job.phase !== 'completed' || !made) throw new Error(String(job.error ?? job.phase));
  const url = typeof job.resourceUrl === 'string' && job.resourceUrl ? job.resourceUrl : null;
  return {
    render: { jobId: String(job.jobId), renderHash: made.renderHash, probe: made.probe },
    resource: url ? { path: made.probe.path, resourceUrl: url } : null,
  };
}

// The master's address from a job's progress record: a render the agent
// started reaches the window only this way.
export function motionResource(progress: unknown): { path: string; resourceUrl: string } | null {
  const p = progress as Obj | null;
  if (!p || typeof p !== 'object' || p.phase !== 'completed') return null;
  const made = p.motion as Obj | null | undefined;
  const path = made && typeof made === 'object' ? (made.probe as Obj | null | undefined)?.path : undefined;
  if (typeof path !== 'string' || !path || typeof p.resourceUrl !== 'string' || !p.resourceUrl) return null;
  return { path, resourceUrl: p.resourceUrl };
}
