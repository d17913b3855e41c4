// What the agent's methods share: their parameters' declarations and checks,
// the document and track reads, one edit through the editing interface, and
// the motion graphics an agent places and renders.
import {
  activeSequence, addAsset, allClips, findClip, frameRateOf, moveClip, sequenceEnd, sequenceTracks,
  setClipFields, splitAt, trimClip, type NleDocument, type Obj, type Probe, type TrackRecord,
} from '../document/document';
import { deleteClips } from '../timeline/ripple';
import { AgentError } from './agent-errors';
export { textParam } from './agent-errors';
import { editCommand } from './agent-edits';
import { holdsIgnoredKeys } from '../effects/keyable';
import type { Job } from './agent-reels';
import { EditError, type EditSession } from '../document/session';
import type { MethodAgent } from './agent-host';
import { jobOf } from '../jobs/job-reply';
import { errorText } from '../../shared/error-text';

// ---- parameters ---------------------------------------------------------------------

interface ParamSpec {
  required?: string[];
  optional?: string[];
  ints?: Record<string, [number, number]>;
  ids?: string[];
}

export type Params = Record<string, unknown>;

export function checkParams(params: unknown, spec: ParamSpec): Params {
  if (!params || typeof params !== 'object' || Array.isArray(params)) throw new AgentError('INVALID_REQUEST', 'Parameters must be an object');
  const p = params as Params;
  const known = new Set([...(spec.required ?? []), ...(spec.optional ?? [])]);
  for (const name of Object.keys(p).sort())
    if (!known.has(name)) throw new AgentError('INVALID_REQUEST', `Unknown parameter: ${Array.from(name).slice(0, 64).join('')}`);
  for (const name of spec.required ?? []) if (!(name in p)) throw new AgentError('INVALID_REQUEST', `Missing parameter: ${name}`);
  for (const [name, [min, max]] of Object.entries(spec.ints ?? {})) {
    if (!(name in p)) continue;
    const v = p[name];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < min || v > max)
      throw new AgentError('INVALID_REQUEST', `${name} must be an integer in ${min}…${max}`);
  }
  for (const name of spec.ids ?? []) if (name in p && !isIdentifier(p[name])) throw new AgentError('INVALID_REQUEST', `${name} must be an identifier`);
  if ('expectedRevision' in p) {
    const r = p.expectedRevision;
    if (typeof r !== 'number' || !Number.isInteger(r) || r < 0)
      throw new AgentError('INVALID_REQUEST', 'expectedRevision must be a non-negative integer');
  }
  return p;
}

function isIdentifier(v: unknown): v is string {
  return typeof v === 'string' && /^[A-Za-z0-9._:-]{1,120}$/.test(v);
}

export function idList(v: unknown, name: string): string[] {
  if (!Array.isArray(v) || v.length < 1 || v.length > 200 || !v.every(isIdentifier))
    throw new AgentError('INVALID_REQUEST', `${name} must hold 1…200 identifiers`);
  return v as string[];
}

// ---- methods ------------------------------------------------------------------------

export interface Method {
  params: ParamSpec;
  run?: (agent: MethodAgent, p: Params) => Promise<unknown> | unknown;
  // Names the part of the editor the method needs when it is not built yet.
  missing?: string;
  reels?: boolean;
}

export const US = 4_000_000_000_000;
const EDIT: ParamSpec = { optional: ['expectedRevision', 'operationId', 'label'], ids: ['operationId'] };
export const edit = (extra: ParamSpec): ParamSpec => ({
  required: ['expectedRevision', ...(extra.required ?? [])],
  optional: [...(EDIT.optional ?? []), ...(extra.optional ?? [])],
  ints: extra.ints,
  ids: ['operationId', ...(extra.ids ?? [])],
});
export const PAUSE_INTS: Record<string, [number, number]> = { minimumPauseUs: [100_000, 10_000_000], paddingUs: [0, 500_000] };
// The preflight checks what the start will take, so a rate the export
// cannot be made at is refused before the destination is weighed.
export const EXPORT_PARAMS: ParamSpec = {
  required: ['outputPath', 'overwrite'],
  optional: ['format', 'fps', 'quality', 'pipeline', 'resolution', 'width', 'operationId'],
  ints: { fps: [1, 120] },
  ids: ['operationId'],
};
export const REELS_CREATE_OPTIONS = ['canvas', 'fps', 'arrangement', 'syncByAudio', 'operationId'];

export function requireDoc(agent: MethodAgent): { session: EditSession; doc: NleDocument } {
  const session = agent.host.session();
  if (!session) throw new AgentError('UNAVAILABLE', 'No montage is open in the editor');
  return { session, doc: session.doc };
}

// The tracks a method acts on: `trackIds` (1…200 ids of the active
// sequence), or every unlocked track. Edits refuse a locked track; a read
// may name one.
export function selectTracks(doc: NleDocument, p: Params, editing: boolean): TrackRecord[] {
  const tracks = sequenceTracks(doc);
  if (p.trackIds === undefined) return tracks.filter((t) => !editing || t.locked !== true);
  return idList(p.trackIds, 'trackIds').map((id) => {
    const t = tracks.find((x) => x.id === id);
    if (!t) throw new AgentError('NOT_FOUND', `Track ${id} is not in the active sequence`);
    if (editing && t.locked === true) throw new AgentError('LOCKED', `Track ${id} is locked`);
    return t;
  });
}

export function clipView(track: Obj & { id: string }, clip: Obj) {
  return {
    id: clip.id, track: track.id, name: clip.name ?? null, asset: clip.assetId,
    timelineStartUs: clip.timelineStartUs, durationUs: clip.durationUs, sourceStartUs: clip.sourceStartUs,
    sourceDurationUs: clip.sourceDurationUs, speed: clip.speed, linkedGroupId: clip.linkedGroupId ?? null,
    transform: clip.transform ?? null, crop: clip.crop ?? null, opacity: clip.opacity ?? null, audio: clip.audio ?? null,
    // A clip holds its transitions at its two edges, and an effect its role
    // among its parameters.
    transitions: { in: clip.transitionIn ?? null, out: clip.transitionOut ?? null },
    effects: Array.isArray(clip.effects)
      ? (clip.effects as Obj[]).map((e) => ({ id: e.id, kind: e.kind, enabled: e.enabled, role: (e.parameters as Obj | null)?.role ?? null }))
      : [],
  };
}

// One edit of the document through the editing interface.
export async function applyEdit(
  agent: MethodAgent,
  method: string,
  p: Params,
  apply: (doc: NleDocument) => NleDocument,
): Promise<{ changed: boolean; revision: number }> {
  const { session, doc } = requireDoc(agent);
  if (session.busy()) throw new AgentError('BUSY');
  if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
  const scope = `agent:${doc.id}:${doc.activeSequenceId}:${method}`;
  // The session reports a failed step as its own error; the agent hears the step's code.
  let refused: AgentError | undefined;
  try {
    const result = await session.edit({
      scope,
      expectedRevision: p.expectedRevision as number,
      operationId: p.operationId as string | undefined,
      apply: (d) => {
        try {
          return apply(d);
        } catch (error) {
          if (error instanceof AgentError) refused = error;
          throw error;
        }
      },
    });
    return { changed: result.changed, revision: result.revision };
  } catch (error) {
    if (refused) throw refused;
    if (error instanceof EditError && error.code === 'STALE_REVISION') throw new AgentError('REVISION_CONFLICT');
    throw new AgentError('COMMAND_REJECTED', errorText(error));
  }
}

// The commands of editor.applyCommands, each a pure step of the document.
export function command(doc: NleDocument, c: unknown): NleDocument {
  if (!c || typeof c !== 'object' || Array.isArray(c)) throw new AgentError('INVALID_REQUEST');
  const k = c as Params;
  const clip = (id: unknown) => {
    if (typeof id !== 'string' || !findClip(doc, id)) throw new AgentError('NOT_FOUND');
    return id;
  };
  const time = (v: unknown) => {
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > US) throw new AgentError('INVALID_REQUEST');
    return v;
  };
  switch (k.type) {
    case 'split':
      return splitAt(doc, time(k.atUs), k.clipIds === undefined ? undefined : idList(k.clipIds, 'clipIds').map(clip));
    case 'delete':
      return deleteClips(doc, idList(k.clipIds, 'clipIds').map(clip));
    case 'move':
      return moveClip(doc, clip(k.clipId), time(k.timelineStartUs));
    case 'trim':
      if (k.edge !== 'start' && k.edge !== 'end') throw new AgentError('INVALID_REQUEST');
      return trimClip(doc, clip(k.clipId), k.edge, time(k.atUs));
    case 'setFields':
      if (!k.fields || typeof k.fields !== 'object' || Array.isArray(k.fields)) throw new AgentError('INVALID_REQUEST');
      if (holdsIgnoredKeys((k.fields as Obj).effects)) throw new AgentError('COMMAND_REJECTED');
      return setClipFields(doc, clip(k.clipId), k.fields as Obj);
    default: {
      // The inspector's and track list's edits.
      const edited = editCommand(doc, k);
      if (!edited) throw new AgentError('INVALID_REQUEST');
      return edited;
    }
  }
}

// The JSON header of a stored tracking series (its frames stay in the
// program): 16 bytes of frame, the last four the header's length.
export function seriesHeader(reply: unknown): unknown {
  if (!(reply instanceof ArrayBuffer) || reply.byteLength < 16) return null;
  const length = new DataView(reply).getUint32(12, true);
  if (16 + length > reply.byteLength) return null;
  try {
    return JSON.parse(new TextDecoder().decode(new Uint8Array(reply, 16, length)));
  } catch {
    throw new AgentError('INTERNAL', 'The stored tracking header is not JSON');
  }
}

export const FINISHED = new Set(['completed', 'failed', 'cancelled']);

export interface MotionSpec {
  templateId: string;
  params: Obj;
  durationUs: number;
  width: number;
  height: number;
}

interface TemplateSummary {
  id?: unknown;
  name?: { en?: unknown };
  defaultDurationMs?: unknown;
  sizes?: { width?: unknown; height?: unknown }[];
}

// A template draws only at the sizes it offers: the sequence's own when it
// is one of them, else the one nearest its shape (the larger on a tie).
export async function templateShape(agent: MethodAgent, templateId: string): Promise<{ size: { width: number; height: number }; durationUs: number; title: string }> {
  const list = (await agent.invoke('nle_motion_list_templates', {})) as TemplateSummary[];
  const found = Array.isArray(list) ? list.find((t) => t.id === templateId) : undefined;
  if (!found) throw new AgentError('NOT_FOUND', `Motion template ${templateId} does not exist`);
  const seq = activeSequence(requireDoc(agent).doc);
  const sizes = (found.sizes ?? []).filter((z): z is { width: number; height: number } => typeof z.width === 'number' && typeof z.height === 'number');
  if (sizes.length === 0) throw new AgentError('UNAVAILABLE', `Motion template ${templateId} offers no size`);
  const aspect = (z: { width: number; height: number }) => Math.abs(Math.log(z.width / z.height / (seq.width / seq.height)));
  const size =
    sizes.find((z) => z.width === seq.width && z.height === seq.height) ??
    [...sizes].sort((a, b) => aspect(a) - aspect(b) || b.width * b.height - a.width * a.height)[0];
  const ms = typeof found.defaultDurationMs === 'number' ? found.defaultDurationMs : 5000;
  // The agent speaks no interface language: the template's English title names what it places.
  const en = found.name?.en;
  const title = typeof en === 'string' && en.trim() ? en : templateId;
  return { size: { width: size.width, height: size.height }, durationUs: ms * 1000, title };
}

export interface MotionRender {
  jobId: string;
  renderHash: string;
  probe: Probe;
}

export function objectParam(v: unknown): Obj {
  if (v === undefined) return {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new AgentError('INVALID_REQUEST', 'params must be an object');
  return v as Obj;
}

export function motionOf(doc: NleDocument, assetId: unknown): MotionSpec {
  const asset = doc.assets[assetId as string];
  if (!asset) throw new AgentError('NOT_FOUND', `Asset ${String(assetId)} does not exist`);
  const m = asset.motion as Obj | null | undefined;
  if (!m || typeof m.templateId !== 'string') throw new AgentError('INVALID_REQUEST', `Asset ${String(assetId)} is not a motion graphic`);
  return {
    templateId: m.templateId, params: (m.params ?? {}) as Obj, durationUs: Number(m.durationUs), width: Number(m.width), height: Number(m.height),
  };
}

// The name of the file an asset stands for, where it lies; null for one
// held as a data address.
export function assetFileName(asset: Obj): string | null {
  const location = asset.location as Obj | null | undefined;
  const path = location && typeof location.path === 'string' ? location.path : asset.path;
  if (typeof path !== 'string' || !path || path.startsWith('data:')) return null;
  return path.split('/').pop() || null;
}

// What editor.listAssets tells of a motion asset: the template and its
// values, the asset's render version (what motion.updateParams renders
// from) and the clip's length and size; null for every other asset.
export function motionFields(asset: Obj): Obj | null {
  const m = asset.motion as Obj | null | undefined;
  if (!m || typeof m !== 'object' || typeof m.templateId !== 'string') return null;
  const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return {
    templateId: m.templateId,
    version: count(asset.revision) ?? 0,
    params: m.params && typeof m.params === 'object' ? m.params : {},
    durationUs: count(m.durationUs),
    width: count(m.width),
    height: count(m.height),
  };
}

// Renders the template into the package at the sequence's size and rate
// (a job of the program) and waits for its master.
export async function renderMotion(agent: MethodAgent, assetId: string, motion: MotionSpec, baseRevision?: unknown): Promise<MotionRender> {
  const { session, doc } = requireDoc(agent);
  const request: Record<string, unknown> = {
    projectPath: session.projectPath, assetId, templateId: motion.templateId, params: motion.params,
    width: motion.width, height: motion.height, fps: frameRateOf(doc), durationUs: motion.durationUs,
  };
  if (typeof baseRevision === 'number') request.baseAssetRevision = baseRevision;
  let started: Job;
  try {
    started = jobOf<Job>(await agent.invoke('nle_motion_render', { request }));
  } catch (error) {
    throw new AgentError('COMMAND_REJECTED', errorText(error));
  }
  const job = (await agent.waitForJob(started)) as Job & {
    motion?: { renderHash: string; probe: Probe } | null;
  };
  if (job.phase !== 'completed' || !job.motion) throw new AgentError('COMMAND_REJECTED', job.error ?? `The motion render ended ${job.phase}`);
  return { jobId: job.jobId, renderHash: job.motion.renderHash, probe: job.motion.probe };
}

// The asset of a rendered motion graphic: its master file, what made it,
// and its alpha; an asset of that id already there is replaced in place.
// `name`: the asset's name for a new template (its title as the person
// chose it); a render again keeps the name it has.
export function withMotionAsset(doc: NleDocument, assetId: string, motion: MotionSpec, render: MotionRender, name?: string): NleDocument {
  const revision = doc.assets[assetId]?.revision;
  const kept = doc.assets[assetId]?.name;
  const { doc: next } = addAsset(doc, render.probe, Math.random, assetId);
  const asset = next.assets[assetId];
  asset.kind = 'video';
  asset.name = name || (typeof kept === 'string' && kept ? kept : motion.templateId);
  asset.hasAlpha = true;
  asset.location = { ownership: 'owned', path: render.probe.path };
  asset.revision = typeof revision === 'number' ? revision + 1 : 0;
  asset.motion = { ...motion, renderHash: render.renderHash };
  return next;
}

// Where media.import puts its files: null to append, else the time of
// "at", which must lie on the timeline.
export function placement(doc: NleDocument, p: Params): number | null {
  if (p.place === 'append' || p.place === 'none') return null;
  if (p.place !== 'at') throw new AgentError('INVALID_REQUEST', 'place must be "append", "none" or "at"');
  const at = p.at as Params | undefined;
  if (!at || typeof at !== 'object' || Array.isArray(at)) throw new AgentError('INVALID_REQUEST', 'Missing parameter: at');
  const spec = checkParams(at, { required: ['timeUs'], ints: { timeUs: [0, US] } });
  const t = spec.timeUs as number;
  if (t > sequenceEnd(doc)) throw new AgentError('INVALID_RANGE');
  return t;
}

export function rangeOf(doc: NleDocument, p: Params, from = 'startUs', to = 'endUs'): [number, number] {
  const a = p[from] as number;
  const b = p[to] as number;
  const end = activeSequence(doc).durationUs;
  if (a >= b || b > end) throw new AgentError('INVALID_RANGE');
  if (!allClips(doc).some(({ clip }) => clip.timelineStartUs < b && clip.timelineStartUs + clip.durationUs > a))
    throw new AgentError('EMPTY_RANGE');
  return [a, b];
}
