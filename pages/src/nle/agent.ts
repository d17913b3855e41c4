// The editor's side of the agent bridge: a local agent's requests arrive as
// "vexlo:agent-request" events and are answered with `agent_bridge_reply`.
// Every method declares its parameters; edits name the revision they expect
// and go through the page's one editing interface (EditSession), and an
// operation id makes a repeated request return its first result.
import {
  activeSequence, allClips, appendAsset, deleteClips, findClip, moveClip, rippleDeleteRange, sequenceTracks,
  setClipFields, splitAt, trimClip, type NleDocument, type Obj,
} from './document';
import { exportRequest, type ExportFormat, type ExportQuality } from './export';
import { EditError, type EditSession, type Invoke } from './session';

export interface AgentRequest {
  requestId: string;
  method: string;
  params: Record<string, unknown>;
}

export type AgentReply = { ok: true; result: unknown } | { ok: false; error: { code: string; message: string } };

export interface MediaResource {
  path: string;
  resourceUrl: string;
}

// What the agent acts on: the open editor as the page holds it.
export interface AgentHost {
  session(): EditSession | null;
  mode(): 'montage' | 'reels';
  describe(): Record<string, unknown>;
  playheadUs(): number;
  seek(us: number): void;
  playing(): boolean;
  setPlaying(playing: boolean): void;
  selection(): string[];
  select(clipIds: string[]): void;
  // Probes and adds admitted media to the project (and an empty timeline).
  admit(resources: MediaResource[]): Promise<void>;
}

export const RECEIPT_LIMIT = 8192;
const MESSAGE_LIMIT = 500;

const MESSAGES: Record<string, string> = {
  INVALID_REQUEST: 'The request or one of its commands is malformed',
  REVISION_CONFLICT: 'The document changed; read editor.state and retry with the current revision',
  OPERATION_CONFLICT: 'operationId was already used with a different payload',
  BUSY: 'The editor is busy with another edit',
  NOT_FOUND: 'A referenced track, clip, effect or asset does not exist',
  COMMAND_REJECTED: 'The edit was rejected by document validation',
  SESSION_LIMIT: 'Operation receipt capacity is exhausted for this session',
  INVALID_RANGE: 'The range is outside the timeline',
  EMPTY_RANGE: 'The range contains no clips',
  UNSUPPORTED_MODE: 'This method is available only in Reels mode',
  UNKNOWN_METHOD: 'Unknown method',
};

export class AgentError extends Error {
  constructor(readonly code: string, message = MESSAGES[code] ?? code) {
    super(message);
    this.name = 'AgentError';
  }
}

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
const reels = (params: ParamSpec = { optional: ['operationId'], ids: ['operationId'] }): Method => ({
  params,
  reels: true,
  missing: 'the Reels workspace of the editor page',
});

function requireDoc(agent: AgentInterface): { session: EditSession; doc: NleDocument } {
  const session = agent.host.session();
  if (!session) throw new AgentError('UNAVAILABLE', 'No montage is open in the editor');
  return { session, doc: session.doc };
}

function clipView(track: Obj & { id: string }, clip: Obj) {
  return {
    id: clip.id, track: track.id, name: clip.name ?? null, asset: clip.assetId,
    timelineStartUs: clip.timelineStartUs, durationUs: clip.durationUs, sourceStartUs: clip.sourceStartUs,
    sourceDurationUs: clip.sourceDurationUs, speed: clip.speed, linkedGroupId: clip.linkedGroupId ?? null,
    transform: clip.transform ?? null, crop: clip.crop ?? null, opacity: clip.opacity ?? null, audio: clip.audio ?? null,
    transitions: clip.transitions ?? null,
    effects: Array.isArray(clip.effects)
      ? (clip.effects as Obj[]).map((e) => ({ id: e.id, kind: e.kind, enabled: e.enabled, role: e.role ?? null }))
      : [],
  };
}

// One edit of the document through the editing interface.
async function applyEdit(agent: AgentInterface, method: string, p: Params, apply: (doc: NleDocument) => NleDocument) {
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
      return setClipFields(doc, clip(k.clipId), k.fields as Obj);
    default:
      throw new AgentError('INVALID_REQUEST');
  }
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
  'editor.extendClipEdge': { params: edit({ required: ['clipId', 'edge', 'atUs'] }), missing: 'clip edge extension' },
  'editor.staggerCuts': { params: edit({ optional: ['trackIds'] }), missing: 'staggered cuts' },
  'editor.auditCutEdges': { params: { optional: ['trackIds'] }, missing: 'the cut edge audit' },
  'editor.syncByAudio': { params: edit({ optional: ['clipIds'] }), missing: 'audio synchronisation in the editor page' },
  'playback.state': { params: {}, run: (agent) => ({ playheadUs: agent.host.playheadUs(), playing: agent.host.playing() }) },
  'playback.play': { params: {}, run: (agent) => (agent.host.setPlaying(true), { playing: true }) },
  'playback.pause': { params: {}, run: (agent) => (agent.host.setPlaying(false), { playing: false }) },
  'playback.seek': {
    params: { required: ['timeUs'], ints: { timeUs: [0, US] } },
    run: (agent, p) => (agent.host.seek(p.timeUs as number), { playheadUs: agent.host.playheadUs() }),
  },
  'media.preflight': {
    params: { required: ['paths', 'place'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: (agent, p) => {
      requireDoc(agent);
      if (p.place !== 'append' && p.place !== 'none') throw new AgentError('UNAVAILABLE', 'Placing media at a time is not available yet');
      const earlier = agent.receiptFor(p.operationId, 'media.import');
      return earlier ? { replayed: earlier } : { ready: true };
    },
  },
  'media.import': {
    params: { required: ['paths', 'place', 'resources', 'requestedPaths'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      const resources = (Array.isArray(p.resources) ? p.resources : []) as MediaResource[];
      await agent.host.admit(resources);
      return { imported: resources.map((r) => r.path), revision: session.revision };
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
    params: { required: ['outputPath', 'overwrite'], optional: ['format', 'fps', 'quality', 'pipeline', 'resolution', 'operationId'], ids: ['operationId'] },
    run: (agent, p) => {
      requireDoc(agent);
      const earlier = agent.receiptFor(p.operationId, 'export.start');
      return earlier ? { replayed: earlier } : { ready: true };
    },
  },
  'export.start': {
    params: { required: ['outputPath', 'overwrite'], optional: ['format', 'fps', 'quality', 'pipeline', 'resolution', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      await session.idle();
      const quality = (['fast', 'balanced', 'quality'].includes(p.quality as string) ? p.quality : 'balanced') as ExportQuality;
      const format = (p.format === 'gif' ? 'gif' : 'mp4') as ExportFormat;
      const height = typeof p.resolution === 'number' ? p.resolution : 0;
      const request = exportRequest(session.doc, { format, quality, height, outputPath: p.outputPath as string });
      return agent.invoke('nle_start_export', { request });
    },
  },
  'jobs.get': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_get_job', { jobId: p.jobId }) },
  'jobs.cancel': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_cancel_job', { jobId: p.jobId }) },
  'captions.models': { params: {}, run: (agent) => agent.invoke('nle_list_caption_models', {}) },
  'transcript.fillers': { params: { optional: ['clipId'] }, missing: 'transcripts in the editor page' },
  'transcript.falseStarts': { params: { optional: ['clipId'] }, missing: 'transcripts in the editor page' },
  'motion.listTemplates': { params: {}, missing: 'motion templates' },
  'motion.create': { params: edit({ required: ['templateId'] }), missing: 'motion templates' },
  'motion.place': { params: edit({ required: ['assetId'] }), missing: 'motion templates' },
  'motion.updateParams': { params: edit({ required: ['clipId', 'params'] }), missing: 'motion templates' },
  'motion.renderFrame': { params: { required: ['clipId'] }, missing: 'motion templates' },
  'tracking.models': { params: {}, missing: 'tracking in the editor page' },
  'tracking.list': { params: {}, missing: 'tracking in the editor page' },
  'tracking.read': { params: { required: ['seriesId'] }, missing: 'tracking in the editor page' },
  'tracking.track': { params: { required: ['clipId'] }, missing: 'tracking in the editor page' },
  'reels.state': reels({}),
  'reels.createPreflight': reels({ required: ['name', 'parentPath', 'paths'], optional: ['canvas', 'fps', 'arrangement', 'syncByAudio', 'operationId'] }),
  'reels.create': reels({ required: ['name', 'parentPath', 'paths', 'resources', 'requestedPaths'], optional: ['canvas', 'fps', 'arrangement', 'syncByAudio', 'operationId'] }),
  'reels.execute': reels(),
  'reels.transcribe': reels(),
  'reels.jobStatus': reels({ required: ['jobId'] }),
  'reels.jobCancel': reels({ required: ['jobId'] }),
  'reels.exportMoments': reels({ required: ['directory'], optional: ['momentIds', 'quality', 'pipeline', 'operationId'] }),
  'reels.pauses.find': reels(),
  'reels.pauses.remove': reels(),
  'reels.transcript.read': reels(),
  'reels.transcript.search': reels(),
  'reels.transcript.replace': reels(),
  'reels.transcript.case': reels(),
  'reels.captions.create': reels(),
  'reels.captions.style': reels(),
  'reels.captions.featureWord': reels(),
  'reels.captions.suggestFeatures': reels(),
  'reels.scene.read': reels(),
  'reels.scene.apply': reels(),
  'reels.scene.layouts': reels(),
  'reels.scene.saveLayout': reels(),
  'reels.scene.deleteLayout': reels(),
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

export class AgentInterface {
  private readonly receipts = new Map<string, Receipt>();
  private enabled = false;
  private described = '';

  constructor(
    readonly host: AgentHost,
    readonly invoke: Invoke,
  ) {}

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
    if (!session)
      return { mode: this.host.mode(), ready: false, projectPath: null, documentId: null, revision: null, sequence: null };
    const doc = session.doc;
    return {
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
