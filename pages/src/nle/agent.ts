// The editor's side of the agent bridge: a local agent's requests arrive as
// "vexlo:agent-request" events and are answered with `agent_bridge_reply`.
// Every method declares its parameters; edits name the revision they expect
// and go through the page's one editing interface (EditSession), and an
// operation id makes a repeated request return its first result.
import { agentPreparedNavigation } from './leave-question';
import { auditCutEdges, staggerCuts } from './cuts';
import {
  activeSequence, addAsset, allClips, appendAsset, assetDurationUs, deleteClips, findClip, frameRateOf, insertAsset, moveClip,
  overlayAsset, randomId, rippleDeleteRange, sequenceEnd, sequenceTracks, setClipFields, splitAt, trimClip, type NleDocument, type Obj,
  type Probe, type TrackRecord,
} from './document';
import { agentExportRequest, type CaptionPainting } from './agent-export';
import { AgentError } from './agent-errors';
import type { AgentTrack } from './agent-tracking';
import { editCommand } from './agent-edits';
import { holdsIgnoredKeys } from './keyable';
import {
  caseTranscript, createReels, executeReels, exportMoments, readTranscript, reelsShape, reelsView, replaceInTranscript, searchTranscript,
  transcribeReels, transcriptFindings, type Job, type OpenReels, type ReelsAgent,
} from './agent-reels';
import { canvasPainter, type CuePainter } from './reels-rasters';
import { createCaptions, featureWord, styleCaptions, suggestFeatures } from './agent-captions';
import { pausesOf, removePauses } from './agent-pauses';
import { applyScene, deleteLayout, listLayouts, readScene, saveLayout } from './agent-scene';
import { alignByLag, runAudioSync, syncReport, syncSource } from './agent-sync';
import { EditError, type EditSession, type Invoke } from './session';
import type { MediaResource } from './media-resource';

export { AgentError };

export interface AgentRequest {
  requestId: string;
  method: string;
  params: Record<string, unknown>;
}

export type AgentReply = { ok: true; result: unknown } | { ok: false; error: { code: string; message: string } };

// What the agent acts on: the open editor as the page holds it.
export interface AgentHost {
  session(): EditSession | null;
  mode(): 'montage' | 'reels';
  describe(): Record<string, unknown>;
  playheadUs(): number;
  seek(us: number): void;
  playing(): boolean;
  setPlaying(playing: boolean): void;
  // The preview's picture: "exact", "light" (a scrubbing frame) or "simplified".
  previewFrame?(): string;
  // The preview's simplified mark as shown, null while it is hidden.
  previewMark?(): string | null;
  // The page's own count of playback's frames since playing last started:
  // due on screen, painted, and painted exact.
  previewFrames?(): { due: number; painted: number; exact: number } | null;
  selection(): string[];
  select(clipIds: string[]): void;
  // Probes and adds admitted media to the project's bin, placing nothing;
  // the ids of the assets added.
  admit(resources: MediaResource[]): Promise<string[]>;
  // Runs the page's tracker over a clip (tracking.track's parameters) and stores its series.
  track?: AgentTrack;
  // The captions an export through the program's compositor carries.
  captionRasters?: CaptionPainting;
}

export const RECEIPT_LIMIT = 8192;
const MESSAGE_LIMIT = 500;

// Local paths never leave the page: drive paths, network paths and absolute
// paths of two levels or more become "<path>"; the text is cut to 500.
export function cleanMessage(text: string): string {
  const cleaned = text
    .replace(/\b[A-Za-z]:[\\/][^\s"'<>|]*/g, '<path>')
    .replace(/\\\\[^\s"'<>|\\]+\\[^\s"'<>|]*/g, '<path>')
    .replace(/(^|[^\w.<])\/[^\s/"'<>|]+\/[^\s"'<>|]*/g, '$1<path>');
  return Array.from(cleaned).slice(0, MESSAGE_LIMIT).join('');
}

// The JSON text of a value with every object's keys sorted.
export function stableJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(stableJson).join(',')}]`;
  if (value && typeof value === 'object') {
    const obj = value as Record<string, unknown>;
    return `{${Object.keys(obj)
      .sort()
      .filter((k) => obj[k] !== undefined)
      .map((k) => `${JSON.stringify(k)}:${stableJson(obj[k])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

// ---- parameters ---------------------------------------------------------------------

interface ParamSpec {
  required?: string[];
  optional?: string[];
  ints?: Record<string, [number, number]>;
  ids?: string[];
}

type Params = Record<string, unknown>;

function checkParams(params: unknown, spec: ParamSpec): Params {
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

function idList(v: unknown, name: string): string[] {
  if (!Array.isArray(v) || v.length < 1 || v.length > 200 || !v.every(isIdentifier))
    throw new AgentError('INVALID_REQUEST', `${name} must hold 1…200 identifiers`);
  return v as string[];
}

// ---- methods ------------------------------------------------------------------------

interface Method {
  params: ParamSpec;
  run?: (agent: AgentInterface, p: Params) => Promise<unknown> | unknown;
  // Names the part of the editor the method needs when it is not built yet.
  missing?: string;
  reels?: boolean;
}

const US = 4_000_000_000_000;
const EDIT: ParamSpec = { optional: ['expectedRevision', 'operationId', 'label'], ids: ['operationId'] };
const edit = (extra: ParamSpec): ParamSpec => ({
  required: ['expectedRevision', ...(extra.required ?? [])],
  optional: [...(EDIT.optional ?? []), ...(extra.optional ?? [])],
  ints: extra.ints,
  ids: ['operationId', ...(extra.ids ?? [])],
});
const PAUSE_INTS: Record<string, [number, number]> = { minimumPauseUs: [100_000, 10_000_000], paddingUs: [0, 500_000] };
// The preflight checks what the start will take, so a rate the export
// cannot be made at is refused before the destination is weighed.
const EXPORT_PARAMS: ParamSpec = {
  required: ['outputPath', 'overwrite'],
  optional: ['format', 'fps', 'quality', 'pipeline', 'resolution', 'width', 'operationId'],
  ints: { fps: [1, 120] },
  ids: ['operationId'],
};
const REELS_CREATE_OPTIONS = ['canvas', 'fps', 'arrangement', 'syncByAudio', 'operationId'];

function requireDoc(agent: AgentInterface): { session: EditSession; doc: NleDocument } {
  const session = agent.host.session();
  if (!session) throw new AgentError('UNAVAILABLE', 'No montage is open in the editor');
  return { session, doc: session.doc };
}

// The tracks a method acts on: `trackIds` (1…200 ids of the active
// sequence), or every unlocked track. Edits refuse a locked track; a read
// may name one.
function selectTracks(doc: NleDocument, p: Params, editing: boolean): TrackRecord[] {
  const tracks = sequenceTracks(doc);
  if (p.trackIds === undefined) return tracks.filter((t) => !editing || t.locked !== true);
  return idList(p.trackIds, 'trackIds').map((id) => {
    const t = tracks.find((x) => x.id === id);
    if (!t) throw new AgentError('NOT_FOUND', `Track ${id} is not in the active sequence`);
    if (editing && t.locked === true) throw new AgentError('LOCKED', `Track ${id} is locked`);
    return t;
  });
}

function clipView(track: Obj & { id: string }, clip: Obj) {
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
async function applyEdit(
  agent: AgentInterface,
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
    throw new AgentError('COMMAND_REJECTED', error instanceof Error ? error.message : String(error));
  }
}

// The commands of editor.applyCommands, each a pure step of the document.
function command(doc: NleDocument, c: unknown): NleDocument {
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
function seriesHeader(reply: unknown): unknown {
  if (!(reply instanceof ArrayBuffer) || reply.byteLength < 16) return null;
  const length = new DataView(reply).getUint32(12, true);
  if (16 + length > reply.byteLength) return null;
  try {
    return JSON.parse(new TextDecoder().decode(new Uint8Array(reply, 16, length)));
  } catch {
    throw new AgentError('INTERNAL', 'The stored tracking header is not JSON');
  }
}

const FINISHED = new Set(['completed', 'failed', 'cancelled']);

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
async function templateShape(agent: AgentInterface, templateId: string): Promise<{ size: { width: number; height: number }; durationUs: number; title: string }> {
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

function objectParam(v: unknown): Obj {
  if (v === undefined) return {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new AgentError('INVALID_REQUEST', 'params must be an object');
  return v as Obj;
}

function motionOf(doc: NleDocument, assetId: unknown): MotionSpec {
  const asset = doc.assets[assetId as string];
  if (!asset) throw new AgentError('NOT_FOUND', `Asset ${String(assetId)} does not exist`);
  const m = asset.motion as Obj | null | undefined;
  if (!m || typeof m.templateId !== 'string') throw new AgentError('INVALID_REQUEST', `Asset ${String(assetId)} is not a motion graphic`);
  return {
    templateId: m.templateId, params: (m.params ?? {}) as Obj, durationUs: Number(m.durationUs), width: Number(m.width), height: Number(m.height),
  };
}

// Renders the template into the package at the sequence's size and rate
// (a job of the program) and waits for its master.
async function renderMotion(agent: AgentInterface, assetId: string, motion: MotionSpec, baseRevision?: unknown): Promise<MotionRender> {
  const { session, doc } = requireDoc(agent);
  const request: Record<string, unknown> = {
    projectPath: session.projectPath, assetId, templateId: motion.templateId, params: motion.params,
    width: motion.width, height: motion.height, fps: frameRateOf(doc), durationUs: motion.durationUs,
  };
  if (typeof baseRevision === 'number') request.baseAssetRevision = baseRevision;
  let started: Job;
  try {
    started = (await agent.invoke('nle_motion_render', { request })) as Job;
  } catch (error) {
    throw new AgentError('COMMAND_REJECTED', typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));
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
function placement(doc: NleDocument, p: Params): number | null {
  if (p.place === 'append' || p.place === 'none') return null;
  if (p.place !== 'at') throw new AgentError('INVALID_REQUEST', 'place must be "append", "none" or "at"');
  const at = p.at as Params | undefined;
  if (!at || typeof at !== 'object' || Array.isArray(at)) throw new AgentError('INVALID_REQUEST', 'Missing parameter: at');
  const spec = checkParams(at, { required: ['timeUs'], ints: { timeUs: [0, US] } });
  const t = spec.timeUs as number;
  if (t > sequenceEnd(doc)) throw new AgentError('INVALID_RANGE');
  return t;
}

function rangeOf(doc: NleDocument, p: Params, from = 'startUs', to = 'endUs'): [number, number] {
  const a = p[from] as number;
  const b = p[to] as number;
  const end = activeSequence(doc).durationUs;
  if (a >= b || b > end) throw new AgentError('INVALID_RANGE');
  if (!allClips(doc).some(({ clip }) => clip.timelineStartUs < b && clip.timelineStartUs + clip.durationUs > a))
    throw new AgentError('EMPTY_RANGE');
  return [a, b];
}

const METHODS: Record<string, Method> = {
  'editor.state': { params: {}, run: (agent) => agent.state() },
  'editor.readTimeline': {
    params: { optional: ['offset', 'limit'], ints: { offset: [0, 1_000_000], limit: [1, 200] } },
    run: (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const offset = (p.offset as number | undefined) ?? 0;
      const limit = (p.limit as number | undefined) ?? 50;
      const tracks = sequenceTracks(doc);
      const clips = tracks.flatMap((t) => t.clips.map((c) => clipView(t, c)));
      return {
        revision: session.revision,
        sequence: doc.activeSequenceId,
        tracks: tracks.map((t, i) => ({
          id: t.id, kind: t.kind, name: t.name, stackIndex: i, visible: t.visible ?? true, locked: t.locked ?? false,
          muted: t.muted ?? false, solo: t.solo ?? false, clipCount: t.clips.length,
        })),
        total: clips.length,
        clips: clips.slice(offset, offset + limit),
        nextOffset: offset + limit < clips.length ? offset + limit : null,
      };
    },
  },
  'editor.readClip': {
    params: { required: ['clipId'], ids: ['clipId'] },
    run: (agent, p) => {
      const found = findClip(requireDoc(agent).doc, p.clipId as string);
      if (!found) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      return clipView(found.track, found.clip);
    },
  },
  'editor.listAssets': {
    params: {},
    run: (agent) =>
      Object.entries(requireDoc(agent).doc.assets)
        .filter(([, a]) => a.kind !== 'transcript')
        .map(([id, a]) => ({
          id, kind: a.kind ?? null, name: a.name ?? null,
          fileName: typeof a.path === 'string' && !a.path.startsWith('data:') ? a.path.split('/').pop() : null,
          durationUs: a.durationUs ?? null, width: a.width ?? null, height: a.height ?? null,
          frameRate: a.frameRate ?? null, hasAudio: Boolean(a.audioChannels), offline: Boolean(a.offline),
        })),
  },
  'editor.applyCommands': {
    params: edit({ required: ['commands'] }),
    run: (agent, p) => {
      if (!Array.isArray(p.commands) || p.commands.length < 1 || p.commands.length > 200) throw new AgentError('INVALID_REQUEST');
      return applyEdit(agent, 'editor.applyCommands', p, (doc) => (p.commands as unknown[]).reduce<NleDocument>(command, doc));
    },
  },
  'editor.history': {
    params: { optional: ['action', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      if (p.action === 'undo' || p.action === 'redo') {
        const result = await session[p.action](p.operationId as string | undefined);
        return { changed: result.changed, revision: result.revision };
      }
      if (p.action !== undefined) throw new AgentError('INVALID_REQUEST', 'action must be "undo" or "redo"');
      return { revision: session.revision, canUndo: session.canUndo(), canRedo: session.canRedo() };
    },
  },
  'editor.select': {
    params: { required: ['clipIds'] },
    run: (agent, p) => {
      const { doc } = requireDoc(agent);
      const ids = Array.isArray(p.clipIds) && p.clipIds.length === 0 ? [] : idList(p.clipIds, 'clipIds');
      for (const id of ids) if (!findClip(doc, id)) throw new AgentError('NOT_FOUND', `Clip ${id} does not exist`);
      agent.host.select(ids);
      return { clipIds: ids };
    },
  },
  'editor.splitAt': {
    params: edit({ required: ['atUs'], optional: ['clipIds'], ints: { atUs: [0, US] } }),
    run: (agent, p) =>
      applyEdit(agent, 'editor.splitAt', p, (doc) =>
        splitAt(doc, p.atUs as number, p.clipIds === undefined ? undefined : idList(p.clipIds, 'clipIds'))),
  },
  'editor.deleteRange': {
    params: edit({ required: ['startUs', 'endUs'], ints: { startUs: [0, US], endUs: [0, US] } }),
    run: (agent, p) => {
      const [a, b] = rangeOf(requireDoc(agent).doc, p);
      return applyEdit(agent, 'editor.deleteRange', p, (doc) => rippleDeleteRange(doc, a, b));
    },
  },
  'editor.removeRanges': {
    params: edit({ required: ['ranges'] }),
    run: (agent, p) => {
      const { doc } = requireDoc(agent);
      if (!Array.isArray(p.ranges) || p.ranges.length < 1 || p.ranges.length > 200) throw new AgentError('INVALID_REQUEST');
      const ranges = (p.ranges as Params[]).map((r) => rangeOf(doc, r)).sort((x, y) => y[0] - x[0]);
      return applyEdit(agent, 'editor.removeRanges', p, (d) => ranges.reduce((acc, [a, b]) => rippleDeleteRange(acc, a, b), d));
    },
  },
  'editor.extendClipEdge': {
    params: edit({ required: ['clipId', 'edge', 'atUs'], ints: { atUs: [0, US] }, ids: ['clipId'] }),
    run: (agent, p) => {
      const found = findClip(requireDoc(agent).doc, p.clipId as string);
      if (!found) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      if (p.edge !== 'start' && p.edge !== 'end') throw new AgentError('INVALID_REQUEST', 'edge must be "start" or "end"');
      const { clip } = found;
      const at = p.atUs as number;
      if (p.edge === 'start' ? at >= clip.timelineStartUs : at <= clip.timelineStartUs + clip.durationUs)
        throw new AgentError('INVALID_REQUEST', 'atUs must lie outside the clip on the side of its edge');
      return applyEdit(agent, 'editor.extendClipEdge', p, (doc) => {
        const next = trimClip(doc, clip.id, p.edge as 'start' | 'end', at);
        if (next === doc)
          throw new AgentError('COMMAND_REJECTED', 'The edge cannot reach atUs: its media, a neighbour or the timeline start is in the way');
        return next;
      });
    },
  },
  'editor.staggerCuts': {
    params: edit({ optional: ['trackIds', 'shape', 'offsetUs'], ints: { offsetUs: [1, 10_000_000] } }),
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      if (p.shape !== undefined && p.shape !== 'j' && p.shape !== 'l') throw new AgentError('INVALID_REQUEST', 'shape must be "j" or "l"');
      // Without trackIds the sound tracks move and the picture cut stays.
      const tracks = selectTracks(doc, p, true).filter((t) => p.trackIds !== undefined || t.kind === 'audio');
      let outcome: ReturnType<typeof staggerCuts> | undefined;
      const result = await applyEdit(agent, 'editor.staggerCuts', p, (d) => {
        outcome = staggerCuts(d, tracks.map((t) => t.id), (p.shape ?? 'j') as 'j' | 'l', (p.offsetUs as number | undefined) ?? 500_000);
        return outcome.doc;
      });
      return { ...result, staggered: outcome?.staggered ?? [], skipped: outcome?.skipped ?? [] };
    },
  },
  'editor.auditCutEdges': {
    params: { optional: ['trackIds'] },
    run: (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const edges = auditCutEdges(doc, selectTracks(doc, p, false));
      return { revision: session.revision, total: edges.length, issueCount: edges.filter((e) => e.issues.length > 0).length, edges };
    },
  },
  'editor.syncByAudio': {
    params: edit({ required: ['clipIds'] }),
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const ids = idList(p.clipIds, 'clipIds');
      if (ids.length < 2 || ids.length > 32 || new Set(ids).size !== ids.length)
        throw new AgentError('INVALID_REQUEST', 'clipIds must hold 2…32 different clips, the reference first');
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const sync = await runAudioSync(agent, session.projectPath, ids.map((id) => syncSource(doc, id)));
      let aligned: string[] = [];
      const result = await applyEdit(agent, 'editor.syncByAudio', p, (d) => {
        const outcome = alignByLag(d, ids[0], sync.results);
        aligned = outcome.aligned;
        return outcome.doc;
      });
      return { ...result, jobId: sync.jobId, referenceClipId: ids[0], results: syncReport(sync.results, aligned) };
    },
  },
  'playback.state': {
    params: {},
    run: (agent) => ({
      playheadUs: agent.host.playheadUs(),
      playing: agent.host.playing(),
      preview: agent.host.previewFrame?.() ?? null,
      mark: agent.host.previewMark?.() ?? null,
      frames: agent.host.previewFrames?.() ?? null,
    }),
  },
  'playback.play': { params: {}, run: (agent) => (agent.host.setPlaying(true), { playing: true }) },
  'playback.pause': { params: {}, run: (agent) => (agent.host.setPlaying(false), { playing: false }) },
  'playback.seek': {
    params: { required: ['timeUs'], ints: { timeUs: [0, US] } },
    run: (agent, p) => (agent.host.seek(p.timeUs as number), { playheadUs: agent.host.playheadUs() }),
  },
  'media.preflight': {
    params: { required: ['paths', 'place'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      placement(requireDoc(agent).doc, p);
      const earlier = agent.receiptFor(p.operationId, 'media.import');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'media.import': {
    params: { required: ['paths', 'place', 'resources', 'requestedPaths'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const at = placement(doc, p);
      const resources = (Array.isArray(p.resources) ? p.resources : []) as MediaResource[];
      const assetIds = await agent.host.admit(resources);
      // "append" puts each file after the material, "at" inserts them one
      // after another from the time given, "none" leaves them in the bin.
      if (p.place !== 'none' && assetIds.length > 0)
        await session.edit({
          scope: `agent:${doc.id}:${doc.activeSequenceId}:media.import`,
          apply: (d) => {
            let t = at;
            return assetIds.reduce((acc, id) => {
              if (t === null) return appendAsset(acc, id);
              const next = insertAsset(acc, id, t);
              t += assetDurationUs(acc.assets[id] ?? {});
              return next;
            }, d);
          },
        });
      return { imported: resources.map((r) => r.path), assetIds, revision: session.revision };
    },
  },
  'assets.append': {
    params: edit({ required: ['assetId'], ids: ['assetId'] }),
    run: (agent, p) => {
      if (!requireDoc(agent).doc.assets[p.assetId as string]) throw new AgentError('NOT_FOUND', `Asset ${p.assetId} does not exist`);
      return applyEdit(agent, 'assets.append', p, (doc) => appendAsset(doc, p.assetId as string));
    },
  },
  'export.preflight': {
    params: EXPORT_PARAMS,
    run: async (agent, p) => {
      requireDoc(agent);
      const earlier = agent.receiptFor(p.operationId, 'export.start');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'export.start': {
    params: EXPORT_PARAMS,
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      await session.idle();
      const request = await agentExportRequest(session.doc, p, agent.host.captionRasters);
      return agent.invoke('nle_start_export', { request });
    },
  },
  'jobs.get': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_get_job', { jobId: p.jobId }) },
  'jobs.cancel': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_cancel_job', { jobId: p.jobId }) },
  'captions.models': { params: {}, run: (agent) => agent.invoke('nle_get_caption_models', {}) },
  'transcript.fillers': {
    params: { optional: ['assetId'], ids: ['assetId'] },
    run: (agent, p) => transcriptFindings(agent.transcriptHolder(), p, 'fillers'),
  },
  'transcript.falseStarts': {
    params: { optional: ['assetId'], ids: ['assetId'] },
    run: (agent, p) => transcriptFindings(agent.transcriptHolder(), p, 'falseStarts'),
  },
  'motion.listTemplates': { params: {}, run: (agent) => agent.invoke('nle_motion_list_templates', {}) },
  'motion.create': {
    params: edit({ required: ['templateId'], optional: ['params', 'durationUs'], ints: { durationUs: [100_000, 600_000_000] }, ids: ['templateId'] }),
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const params = objectParam(p.params);
      const shape = await templateShape(agent, p.templateId as string);
      const motion = { templateId: p.templateId as string, params, durationUs: (p.durationUs as number | undefined) ?? shape.durationUs, ...shape.size };
      const assetId = randomId('motion', Math.random);
      const render = await renderMotion(agent, assetId, motion);
      const result = await applyEdit(agent, 'motion.create', p, (d) => withMotionAsset(d, assetId, motion, render, shape.title));
      return { ...result, assetId, jobId: render.jobId };
    },
  },
  'motion.place': {
    params: edit({ required: ['assetId'], optional: ['atUs'], ints: { atUs: [0, US] }, ids: ['assetId'] }),
    run: (agent, p) => {
      motionOf(requireDoc(agent).doc, p.assetId);
      const at = (p.atUs as number | undefined) ?? agent.host.playheadUs();
      return applyEdit(agent, 'motion.place', p, (d) => overlayAsset(d, p.assetId as string, at));
    },
  },
  'motion.updateParams': {
    params: edit({ required: ['assetId', 'params'], ids: ['assetId'] }),
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const old = motionOf(doc, p.assetId);
      const motion = { ...old, params: { ...old.params, ...objectParam(p.params) } };
      const render = await renderMotion(agent, p.assetId as string, motion, doc.assets[p.assetId as string].revision);
      const result = await applyEdit(agent, 'motion.updateParams', p, (d) => withMotionAsset(d, p.assetId as string, motion, render));
      return { ...result, assetId: p.assetId, jobId: render.jobId };
    },
  },
  'motion.renderFrame': {
    params: {
      required: ['templateId'],
      optional: ['params', 'timeUs', 'durationUs', 'maxWidth'],
      ints: { timeUs: [0, US], durationUs: [1, 600_000_000], maxWidth: [16, 7680] },
      ids: ['templateId'],
    },
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      const params = objectParam(p.params);
      // The frame is drawn at the template's size for the sequence and its rate.
      const shape = await templateShape(agent, p.templateId as string);
      const request: Record<string, unknown> = {
        templateId: p.templateId, params, ...shape.size, fps: frameRateOf(doc),
        durationUs: p.durationUs ?? shape.durationUs, timeUs: p.timeUs ?? 0,
      };
      if (p.maxWidth !== undefined) request.maxWidth = p.maxWidth;
      return agent.invoke('nle_motion_render_frame', { request });
    },
  },
  'tracking.models': { params: {}, run: (agent) => agent.invoke('nle_tracking_models', {}) },
  'tracking.list': { params: {}, run: (agent) => (requireDoc(agent), agent.invoke('nle_tracking_list', {})) },
  'tracking.read': {
    params: { required: ['assetId', 'kind'], ids: ['assetId', 'kind'] },
    run: async (agent, p) => {
      if (!requireDoc(agent).doc.assets[p.assetId as string]) throw new AgentError('NOT_FOUND', `Asset ${p.assetId} does not exist`);
      const bytes = await agent.invoke('nle_tracking_load', { assetId: p.assetId, kind: p.kind, headerOnly: true });
      const header = seriesHeader(bytes);
      if (header === null) throw new AgentError('NOT_FOUND', `No ${p.kind} tracking is stored for asset ${p.assetId}`);
      return { assetId: p.assetId, kind: p.kind, header };
    },
  },
  'tracking.track': {
    params: { required: ['clipId'], optional: ['tracker', 'modelId', 'x', 'y'], ids: ['clipId'] },
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      if (!sequenceTracks(doc).some((t) => t.clips.some((c) => c.id === p.clipId))) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      if (!agent.host.track) throw new AgentError('UNAVAILABLE', 'The editor workspace is not mounted');
      try {
        return await agent.host.track(p);
      } catch (error) {
        // The program's refusals (an unsaved project, a missing model) are its own texts.
        if (typeof error === 'string') throw new AgentError('UNAVAILABLE', error);
        throw error;
      }
    },
  },
  'reels.state': { params: {}, reels: true, run: (agent) => reelsView(agent.openReels()) },
  'reels.createPreflight': {
    params: { required: ['name', 'parentPath', 'paths'], optional: REELS_CREATE_OPTIONS, ids: ['operationId'] },
    reels: true,
    run: async (agent, p) => {
      reelsShape(p);
      const earlier = agent.receiptFor(p.operationId, 'reels.create');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'reels.create': {
    params: { required: ['name', 'parentPath', 'paths', 'resources', 'requestedPaths'], optional: REELS_CREATE_OPTIONS, ids: ['operationId'] },
    reels: true,
    run: (agent, p) => createReels(agent, p),
  },
  'reels.execute': {
    params: { required: ['expectedRevision', 'actions'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => executeReels(agent, p),
  },
  'reels.transcribe': {
    params: { required: ['modelId'], optional: ['language', 'assetId', 'operationId'], ids: ['modelId', 'assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => transcribeReels(agent, p),
  },
  'reels.jobStatus': {
    params: { required: ['jobId'], ids: ['jobId'] },
    reels: true,
    run: (agent, p) => agent.invoke('nle_get_job', { jobId: p.jobId }),
  },
  'reels.jobCancel': {
    params: { required: ['jobId'], ids: ['jobId'] },
    reels: true,
    run: (agent, p) => agent.invoke('nle_cancel_job', { jobId: p.jobId }),
  },
  'reels.exportMoments': {
    params: { required: ['directory'], optional: ['momentIds', 'quality', 'pipeline', 'operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => exportMoments(agent, p),
  },
  'reels.pauses.find': {
    params: { optional: ['assetId', 'minimumPauseUs', 'paddingUs'], ints: PAUSE_INTS, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => pausesOf(agent, p),
  },
  'reels.pauses.remove': {
    params: { required: ['expectedRevision'], optional: ['assetId', 'minimumPauseUs', 'paddingUs', 'operationId'], ints: PAUSE_INTS, ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => removePauses(agent, p),
  },
  'reels.transcript.read': {
    params: { optional: ['assetId', 'offset', 'limit'], ints: { offset: [0, 1_000_000], limit: [1, 1000] }, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => readTranscript(agent, p),
  },
  'reels.transcript.search': {
    params: { required: ['query'], optional: ['assetId'], ids: ['assetId'] },
    reels: true,
    run: (agent, p) => searchTranscript(agent, p),
  },
  'reels.transcript.replace': {
    params: { required: ['expectedRevision', 'find', 'replace'], optional: ['assetId', 'operationId'], ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => replaceInTranscript(agent, p),
  },
  'reels.transcript.case': {
    params: { required: ['expectedRevision', 'mode'], optional: ['assetId', 'operationId'], ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => caseTranscript(agent, p),
  },
  'reels.captions.create': {
    params: { required: ['expectedRevision'], optional: ['assetId', 'maxWords', 'operationId'], ints: { maxWords: [1, 12] }, ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => createCaptions(agent, p),
  },
  'reels.captions.style': {
    params: { required: ['expectedRevision', 'style'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => styleCaptions(agent, p),
  },
  'reels.captions.featureWord': {
    params: { required: ['expectedRevision', 'tokenId', 'featured'], optional: ['operationId'], ids: ['tokenId', 'operationId'] },
    reels: true,
    run: (agent, p) => featureWord(agent, p),
  },
  'reels.captions.suggestFeatures': {
    params: { optional: ['assetId', 'limit'], ints: { limit: [1, 100] }, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => suggestFeatures(agent, p),
  },
  'reels.scene.read': { params: {}, reels: true, run: (agent) => readScene(agent) },
  'reels.scene.apply': {
    params: { required: ['expectedRevision'], optional: ['tracks', 'layoutId', 'operationId'], ids: ['layoutId', 'operationId'] },
    reels: true,
    run: (agent, p) => applyScene(agent, p),
  },
  'reels.scene.layouts': { params: {}, reels: true, run: (agent) => listLayouts(agent) },
  'reels.scene.saveLayout': {
    params: { required: ['expectedRevision', 'name'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => saveLayout(agent, p),
  },
  'reels.scene.deleteLayout': {
    params: { required: ['expectedRevision', 'layoutId'], optional: ['operationId'], ids: ['layoutId', 'operationId'] },
    reels: true,
    run: (agent, p) => deleteLayout(agent, p),
  },
};

export const AGENT_METHODS = Object.keys(METHODS);

// The bridge asks before moving the window to another page: every edit
// shown is written first.
const NAVIGATION = 'workspace.prepareNavigation';

interface Receipt {
  method: string;
  fingerprint: string;
  result: Promise<unknown>;
}

export class AgentInterface implements ReelsAgent {
  private readonly receipts = new Map<string, Receipt>();
  private reels: OpenReels | null = null;
  private enabled = false;
  private described = '';

  constructor(
    readonly host: AgentHost,
    readonly invoke: Invoke,
    // How long to wait between two looks at a running job.
    private readonly pollMs = 250,
  ) {}

  // Follows a job the program runs until it has finished.
  async waitForJob<T extends Job>(started: T): Promise<T> {
    let job = started;
    while (!job || typeof job !== 'object' || !FINISHED.has(job.phase)) {
      if (!job || typeof job !== 'object' || typeof job.jobId !== 'string')
        throw new AgentError('INTERNAL', 'The program did not answer with a job');
      await new Promise((resolve) => setTimeout(resolve, this.pollMs));
      job = (await this.invoke('nle_get_job', { jobId: started.jobId })) as T;
    }
    return job;
  }

  // The Reels project this page made for the agent.
  openReels(): OpenReels {
    if (!this.reels) throw new AgentError('UNAVAILABLE', 'No Reels project is open');
    return this.reels;
  }

  setReels(open: OpenReels): Promise<void> {
    this.reels = open;
    return Promise.resolve();
  }

  // The caption pictures of a moment's export are drawn as the page's own.
  readonly paintCue: CuePainter = canvasPainter;

  async readResource(url: string): Promise<unknown> {
    const response = await fetch(url);
    if (!response.ok) throw new AgentError('INTERNAL', `The program's file could not be read (${response.status})`);
    return response.json();
  }

  // Transcripts live in a Reels project; a montage has none to search.
  transcriptHolder(): ReelsAgent {
    if (this.host.mode() !== 'reels' || !this.reels) throw new AgentError('UNAVAILABLE', 'No transcript is open in the editor: open a Reels project');
    return this;
  }

  get attached(): boolean {
    return this.enabled;
  }

  // Announces the page; a failure counts as a bridge that is off.
  async attach(): Promise<void> {
    const info = stableJson(this.host.describe());
    try {
      const reply = (await this.invoke('agent_bridge_ready', { info: JSON.parse(info) })) as { enabled?: unknown };
      this.enabled = reply?.enabled === true;
      this.described = this.enabled ? info : '';
    } catch {
      this.enabled = false;
    }
  }

  async refresh(): Promise<void> {
    if (this.enabled && stableJson(this.host.describe()) !== this.described) await this.attach();
  }

  bridgeState(enabled: boolean): Promise<void> {
    if (enabled) return this.attach();
    this.enabled = false;
    this.described = '';
    return Promise.resolve();
  }

  async detach(): Promise<void> {
    if (!this.enabled) return;
    this.enabled = false;
    await this.invoke('agent_bridge_detach', {}).catch(() => undefined);
  }

  state(): Record<string, unknown> {
    const session = this.host.session();
    const reels = this.host.mode() === 'reels' && this.reels ? { reels: reelsView(this.reels) } : {};
    if (!session)
      return { mode: this.host.mode(), ready: false, projectPath: null, documentId: null, revision: null, sequence: null, ...reels };
    const doc = session.doc;
    return {
      ...reels,
      mode: this.host.mode(), ready: true, projectPath: session.projectPath, documentId: doc.id, revision: session.revision,
      sequence: doc.activeSequenceId, playheadUs: this.host.playheadUs(), playback: { playing: this.host.playing() },
      selection: { clipIds: this.host.selection(), primaryClipId: this.host.selection()[0] ?? null },
      canUndo: session.canUndo(), canRedo: session.canRedo(), busy: session.busy(), activeJob: null,
    };
  }

  // The result an earlier operation with this id gave for `method`, if any.
  receiptFor(operationId: unknown, method: string): Promise<unknown> | undefined {
    if (typeof operationId !== 'string') return undefined;
    const receipt = this.receipts.get(operationId);
    return receipt && receipt.method === method ? receipt.result : undefined;
  }

  // Answers one request; the reply is what goes back to the bridge.
  async handle(request: AgentRequest): Promise<AgentReply> {
    try {
      const result = await this.run(request.method, request.params);
      return { ok: true, result: result === undefined ? null : result };
    } catch (error) {
      const code = error instanceof AgentError ? error.code : 'INTERNAL';
      const message = error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error);
      return { ok: false, error: { code, message: cleanMessage(message ?? '') } };
    }
  }

  // The event's payload: answered exactly once, then the description refreshed.
  async receive(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== 'object') return;
    const request = payload as Partial<AgentRequest>;
    if (typeof request.requestId !== 'string') return;
    const reply = await this.handle({
      requestId: request.requestId,
      method: typeof request.method === 'string' ? request.method : '',
      params: (request.params ?? {}) as Record<string, unknown>,
    });
    try {
      await this.invoke('agent_bridge_reply', { requestId: request.requestId, response: reply });
    } catch {
      const failed: AgentReply = { ok: false, error: { code: 'INTERNAL', message: 'The editor could not deliver the result' } };
      await this.invoke('agent_bridge_reply', { requestId: request.requestId, response: failed }).catch(() => undefined);
    }
    await this.refresh();
  }

  private async run(name: string, raw: unknown): Promise<unknown> {
    if (name === NAVIGATION) {
      checkParams(raw, {});
      await this.host.session()?.idle();
      agentPreparedNavigation();
      return { ready: true };
    }
    const method = Object.prototype.hasOwnProperty.call(METHODS, name) ? METHODS[name] : undefined;
    if (!method) throw new AgentError('UNKNOWN_METHOD');
    const params = checkParams(raw, method.params);
    if (method.reels && this.host.mode() !== 'reels') throw new AgentError('UNSUPPORTED_MODE');
    if (!method.run) throw new AgentError('UNAVAILABLE', `${name} needs ${method.missing}, which this build does not have`);
    const run = method.run;
    const operationId = params.operationId;
    if (typeof operationId !== 'string' || name.endsWith('preflight') || name.endsWith('Preflight')) return run(this, params);
    const fingerprint = stableJson([name, params]);
    const known = this.receipts.get(operationId);
    if (known) {
      if (known.fingerprint !== fingerprint) throw new AgentError('OPERATION_CONFLICT');
      return known.result;
    }
    if (this.receipts.size >= RECEIPT_LIMIT) throw new AgentError('SESSION_LIMIT');
    const result = Promise.resolve().then(() => run(this, params));
    this.receipts.set(operationId, { method: name, fingerprint, result });
    result.catch(() => this.receipts.delete(operationId));
    return result;
  }
}
