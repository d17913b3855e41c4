// The agent's tracking.track: the same run as the Tracking panel's Track,
// over one clip of the open montage, its series stored with the program.
import { AgentError } from './agent-errors';
import type { TrackSummary, TrackingModel } from '../tracking/tracking-panel';

const TRACKERS = ['point', 'face', 'hands', 'pose', 'person', 'objects'] as const;

export interface AgentTrackRequest {
  clipId: string;
  model: TrackingModel | null;
  point: { x: number; y: number } | null;
}

// What the page's tracker is asked to do, from the agent's parameters: a
// point (where x and y say, else the frame's middle), or a model by its
// id, or by its kind the catalogue's first model of that kind that is
// downloaded (else its first, which the program then refuses as missing).
export function trackRequest(p: Record<string, unknown>, models: TrackingModel[]): AgentTrackRequest {
  const clipId = String(p.clipId);
  if (p.tracker !== undefined && !TRACKERS.includes(p.tracker as never))
    throw new AgentError('INVALID_REQUEST', `tracker must be one of ${TRACKERS.join(', ')}`);
  for (const k of ['x', 'y'])
    if (p[k] !== undefined && !(typeof p[k] === 'number' && Number.isFinite(p[k]) && (p[k] as number) >= 0))
      throw new AgentError('INVALID_REQUEST', `${k} must be a non-negative number`);
  if ((p.x === undefined) !== (p.y === undefined)) throw new AgentError('INVALID_REQUEST', 'x and y go together');
  if (p.modelId !== undefined) {
    const model = models.find((m) => m.id === p.modelId);
    if (!model) throw new AgentError('NOT_FOUND', `Tracking model ${String(p.modelId)} does not exist`);
    if (p.tracker !== undefined && p.tracker !== model.kind)
      throw new AgentError('INVALID_REQUEST', `Tracking model ${model.id} tracks ${model.kind}`);
    return { clipId, model, point: null };
  }
  const tracker = (p.tracker ?? 'point') as (typeof TRACKERS)[number];
  if (tracker === 'point')
    return { clipId, model: null, point: p.x === undefined ? null : { x: p.x as number, y: p.y as number } };
  const ofKind = models.filter((m) => m.kind === tracker);
  const model = ofKind.find((m) => m.downloaded) ?? ofKind[0];
  if (!model) throw new AgentError('NOT_FOUND', `No tracking model tracks ${tracker}`);
  return { clipId, model, point: null };
}

export type AgentTrack = (request: Record<string, unknown>) => Promise<TrackSummary>;
