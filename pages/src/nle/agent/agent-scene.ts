// The framing of a Reels timeline: where each picture track sits in the
// frame (position, scale, crop, opacity), read and set for the active
// timeline, and kept as named layouts in the project to use again.
import { AgentError } from './agent-errors';
import { commitReels, guardReelsRevision, type ReelsAgent } from './agent-reels';
import { randomId, sequenceTracks, type NleDocument, type Obj } from '../document/document';
import type { ReelsProject } from '../reels/reels';

type Params = Record<string, unknown>;

export interface TrackFrame extends Obj {
  transform: Obj;
  crop: Obj;
  opacity: number;
}

export interface SceneLayout extends Obj {
  id: string;
  name: string;
  // By stacking order of the picture tracks, top first.
  frames: TrackFrame[];
}

const TRANSFORM_KEYS = ['positionX', 'positionY', 'scaleX', 'scaleY', 'rotation', 'anchorX', 'anchorY'];
const CROP_KEYS = ['top', 'right', 'bottom', 'left'];

export function activeDocument(project: ReelsProject): NleDocument {
  const active = project.activeTimeline;
  if (active.kind === 'moment') return project.moments.find((m) => m.id === active.momentId)!.document;
  return project.working;
}

function pictureTracks(doc: NleDocument) {
  return sequenceTracks(doc).filter((t) => t.kind === 'video');
}

function frameOf(doc: NleDocument, trackId: string): TrackFrame {
  const clip = doc.tracks[trackId].clips[0];
  return {
    transform: (clip?.transform as Obj) ?? {}, crop: (clip?.crop as Obj) ?? {}, opacity: typeof clip?.opacity === 'number' ? clip.opacity : 1,
  };
}

function numbers(v: unknown, keys: string[], name: string, min: number, max: number): Obj {
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new AgentError('INVALID_REQUEST', `${name} must be an object`);
  for (const [k, x] of Object.entries(v as Params))
    if (!keys.includes(k) || typeof x !== 'number' || !Number.isFinite(x) || x < min || x > max)
      throw new AgentError('INVALID_REQUEST', `${name}.${k.slice(0, 64)} must be one of ${keys.join(', ')}, a number in ${min}…${max}`);
  return v as Obj;
}

// The frame a request asks for, checked; what it leaves out stays.
function checkedFrame(v: unknown): Partial<TrackFrame> {
  const f = (v ?? {}) as Params;
  const out: Partial<TrackFrame> = {};
  if (f.transform !== undefined) out.transform = numbers(f.transform, TRANSFORM_KEYS, 'transform', -100_000, 100_000);
  if (f.crop !== undefined) out.crop = numbers(f.crop, CROP_KEYS, 'crop', 0, 1);
  if (f.opacity !== undefined) {
    if (typeof f.opacity !== 'number' || !(f.opacity >= 0 && f.opacity <= 1)) throw new AgentError('INVALID_REQUEST', 'opacity must be a number in 0…1');
    out.opacity = f.opacity;
  }
  return out;
}

function applyFrame(doc: NleDocument, trackId: string, frame: Partial<TrackFrame>): void {
  for (const clip of doc.tracks[trackId].clips) {
    if (frame.transform) clip.transform = { ...((clip.transform as Obj) ?? {}), ...frame.transform };
    if (frame.crop) clip.crop = { ...((clip.crop as Obj) ?? {}), ...frame.crop };
    if (frame.opacity !== undefined) clip.opacity = frame.opacity;
  }
}

function layoutsOf(project: ReelsProject): SceneLayout[] {
  return Array.isArray(project.sceneLayouts) ? (project.sceneLayouts as SceneLayout[]) : [];
}

export function readScene(agent: ReelsAgent) {
  const { project } = agent.openReels();
  const doc = activeDocument(project);
  return {
    revision: project.revision,
    timeline: project.activeTimeline,
    tracks: pictureTracks(doc).map((t) => ({ trackId: t.id, name: t.name, clipCount: t.clips.length, ...frameOf(doc, t.id) })),
  };
}

// Sets the frame of picture tracks of the active timeline (every clip on
// each), or lays a saved layout onto its tracks in stacking order.
export async function applyScene(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  const { project } = agent.openReels();
  const tracks = pictureTracks(activeDocument(project));
  let frames: { trackId: string; frame: Partial<TrackFrame> }[];
  if (p.layoutId !== undefined) {
    if (p.tracks !== undefined) throw new AgentError('INVALID_REQUEST', 'Give tracks or layoutId, not both');
    const layout = layoutsOf(project).find((l) => l.id === p.layoutId);
    if (!layout) throw new AgentError('NOT_FOUND', `Layout ${String(p.layoutId)} does not exist`);
    frames = layout.frames.slice(0, tracks.length).map((frame, i) => ({ trackId: tracks[i].id, frame }));
  } else {
    if (!Array.isArray(p.tracks) || p.tracks.length < 1 || p.tracks.length > 200) throw new AgentError('INVALID_REQUEST', 'tracks must hold 1…200 track frames');
    frames = (p.tracks as Params[]).map((t) => {
      if (!tracks.some((x) => x.id === t?.trackId)) throw new AgentError('NOT_FOUND', `Track ${String(t?.trackId)} is not a picture track of the active timeline`);
      return { trackId: t.trackId as string, frame: checkedFrame(t) };
    });
  }
  await commitReels(agent, (next) => {
    const doc = activeDocument(next);
    for (const { trackId, frame } of frames) applyFrame(doc, trackId, frame);
  });
  return readScene(agent);
}

export function listLayouts(agent: ReelsAgent) {
  return { layouts: layoutsOf(agent.openReels().project).map((l) => ({ id: l.id, name: l.name, trackCount: l.frames.length })) };
}

export async function saveLayout(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  if (typeof p.name !== 'string' || !p.name.trim() || p.name.length > 200) throw new AgentError('INVALID_REQUEST', 'name must be a text of 1…200 characters');
  const { project } = agent.openReels();
  if (layoutsOf(project).length >= 100) throw new AgentError('SESSION_LIMIT', 'A project keeps at most 100 layouts');
  const doc = activeDocument(project);
  const layout: SceneLayout = { id: randomId('layout', Math.random), name: p.name, frames: pictureTracks(doc).map((t) => frameOf(doc, t.id)) };
  await commitReels(agent, (next) => {
    next.sceneLayouts = [...layoutsOf(next), layout];
  });
  return { revision: agent.openReels().project.revision, layoutId: layout.id };
}

export async function deleteLayout(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  if (!layoutsOf(agent.openReels().project).some((l) => l.id === p.layoutId))
    throw new AgentError('NOT_FOUND', `Layout ${String(p.layoutId)} does not exist`);
  await commitReels(agent, (next) => {
    next.sceneLayouts = layoutsOf(next).filter((l) => l.id !== p.layoutId);
  });
  return { revision: agent.openReels().project.revision };
}
