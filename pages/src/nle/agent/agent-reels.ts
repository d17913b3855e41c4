// The agent's Reels methods: a project made from files (the program writes
// the package and mounts it as this window's Reels document), moments cut
// from its working timeline, and their export into a folder. Every change
// is one new revision, handed to the program's owner and saved.
import { AgentError, textParam } from './agent-errors';
import { alignByLag, runAudioSync, syncReport, syncSource } from './agent-sync';
import { sequenceEnd, type NleDocument, type Probe } from '../document/document';
import { captionRasters, type CuePainter } from '../reels/reels-rasters';
import { exportRequest, type ExportQuality } from '../export/export';
import {
  DEFAULT_CANVAS, falseStarts, fillerTokens, firstClipsBySource, momentFileName, momentFromRange, nextVersion, reelsProject, transcriptFromCaptions,
  wordOf, type Canvas, type ReelsProject, type Transcript,
} from '../reels/reels';
import type { Invoke } from '../document/session';
import { jobOf, replyOf } from '../jobs/job-reply';
import { errorText } from '../../shared/error-text';

type Params = Record<string, unknown>;

export interface OpenReels {
  projectPath: string;
  ownerId: string;
  project: ReelsProject;
}

export interface Job {
  jobId: string;
  phase: string;
  error?: string | null;
  outputPath?: string | null;
}

export interface ReelsAgent {
  readonly invoke: Invoke;
  // `progress` hears each look at the job while it runs.
  waitForJob<T extends Job>(job: T, progress?: (job: T) => void): Promise<T>;
  openReels(): OpenReels;
  setReels(open: OpenReels): Promise<void>;
  // A file the program published for this window, read as JSON.
  readResource(url: string): Promise<unknown>;
  // Draws a caption's words for the export; without it exports carry no captions.
  paintCue?: CuePainter;
}

// A moment's export: with captions, through the program's GPU compositor
// route, which alone draws the caption pictures the request carries.
export function momentExportRequest(project: ReelsProject, doc: NleDocument, quality: ExportQuality, outputPath: string, paint?: CuePainter) {
  const drawn = project.captions && paint ? captionRasters(project, doc, paint) : null;
  const request = exportRequest(doc, { format: 'mp4', quality, height: 0, outputPath, ...(drawn ? { route: 'vaderaziz', hardware: true } : {}) });
  request.captionRasters = drawn;
  return request;
}

const US = 4_000_000_000_000;

function isInt(v: unknown, min: number, max: number): v is number {
  return typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;
}

function isName(v: unknown): v is string {
  return typeof v === 'string' && v.trim().length > 0 && v.length <= 200;
}

// The page's own checks of what the program passes on unchecked.
export function reelsShape(p: Params): { canvas: Canvas; fps: number | null } {
  let canvas = DEFAULT_CANVAS;
  if (p.canvas !== undefined) {
    const c = p.canvas as Params;
    if (!c || typeof c !== 'object' || Array.isArray(c) || Object.keys(c).some((k) => k !== 'width' && k !== 'height'))
      throw new AgentError('INVALID_REQUEST', 'canvas must be {width, height}');
    const width = c.width ?? DEFAULT_CANVAS.width;
    const height = c.height ?? DEFAULT_CANVAS.height;
    if (!isInt(width, 16, 7680) || !isInt(height, 16, 7680) || width % 2 || height % 2)
      throw new AgentError('INVALID_REQUEST', 'canvas width and height must be even integers in 16…7680');
    canvas = { width, height };
  }
  if (p.fps !== undefined && !isInt(p.fps, 1, 120)) throw new AgentError('INVALID_REQUEST', 'fps must be an integer in 1…120');
  if (p.arrangement !== undefined && p.arrangement !== 'sequence')
    throw new AgentError('INVALID_REQUEST', 'arrangement must be "sequence"');
  if (p.syncByAudio !== undefined && typeof p.syncByAudio !== 'boolean')
    throw new AgentError('INVALID_REQUEST', 'syncByAudio must be a boolean');
  if (p.syncByAudio === true && p.arrangement !== undefined)
    throw new AgentError('INVALID_REQUEST', 'syncByAudio stacks the files: leave arrangement out');
  if (p.syncByAudio === true && Array.isArray(p.paths) && p.paths.length < 2)
    throw new AgentError('INVALID_REQUEST', 'syncByAudio needs two files or more');
  return { canvas, fps: (p.fps as number | undefined) ?? null };
}

export function reelsView(open: OpenReels) {
  const { project } = open;
  return {
    projectId: project.id,
    name: project.name,
    projectPath: open.projectPath,
    revision: project.revision,
    activeTimeline: project.activeTimeline,
    working: { durationUs: sequenceEnd(project.working), assetCount: Object.keys(project.working.assets).length },
    moments: project.moments.map((m) => ({ id: m.id, name: m.name, durationUs: sequenceEnd(m.document) })),
  };
}

export async function createReels(agent: ReelsAgent, p: Params) {
  const { canvas, fps } = reelsShape(p);
  const resources = (Array.isArray(p.resources) ? p.resources : []) as { path?: unknown }[];
  const probes: Probe[] = [];
  for (const r of resources) {
    if (typeof r?.path !== 'string') throw new AgentError('INVALID_REQUEST');
    probes.push(replyOf<Probe>(await agent.invoke('nle_probe_asset', { path: r.path }), 'probe', ['path', 'kind']));
  }
  const stacked = p.syncByAudio === true;
  const project = reelsProject(p.name as string, probes, canvas, fps, Math.random, new Date(), stacked);
  const projectPath = (await agent.invoke('nle_reels_create', { parentPath: textParam(p, 'parentPath'), project })) as string;
  const ownerId = (await agent.invoke('reels_update_mount', { projectPath, generation: 0, project, committed: true })) as string;
  await agent.setReels({ projectPath, ownerId: String(ownerId), project });
  const assetIds = Object.keys(project.working.assets);
  if (!stacked) return { ...reelsView(agent.openReels()), assetIds };
  // The recordings are lined up by their sound against the first, in the
  // package the program has just made; a file it cannot place stays at zero.
  const clips = firstClipsBySource(project.working);
  const sync = await runAudioSync(agent, projectPath, clips.map((id) => syncSource(project.working, id)));
  let aligned: string[] = [];
  await commitReels(agent, (next) => {
    const outcome = alignByLag(next.working, clips[0], sync.results, true);
    next.working = outcome.doc;
    aligned = outcome.aligned;
  });
  return { ...reelsView(agent.openReels()), assetIds, sync: { jobId: sync.jobId, results: syncReport(sync.results, aligned) } };
}

function momentOf(project: ReelsProject, id: unknown) {
  const found = project.moments.find((m) => m.id === id);
  if (!found) throw new AgentError('NOT_FOUND', `Moment ${String(id)} does not exist`);
  return found;
}

// One action of a plan on the project (changed in place on its copy).
function act(project: ReelsProject, a: unknown, created: string[]): void {
  if (!a || typeof a !== 'object' || Array.isArray(a)) throw new AgentError('INVALID_REQUEST');
  const k = a as Params;
  switch (k.type) {
    case 'createMoment': {
      if (!isName(k.name)) throw new AgentError('INVALID_REQUEST', 'name must be a text of 1…200 characters');
      if (!isInt(k.startUs, 0, US) || !isInt(k.endUs, 0, US)) throw new AgentError('INVALID_REQUEST', 'startUs and endUs must be integers');
      if (k.startUs >= k.endUs || k.endUs > sequenceEnd(project.working)) throw new AgentError('INVALID_RANGE');
      const moment = momentFromRange(project, k.name, k.startUs, k.endUs);
      if (sequenceEnd(moment.document) === 0) throw new AgentError('EMPTY_RANGE');
      project.moments.push(moment);
      created.push(moment.id);
      return;
    }
    case 'renameMoment':
      if (!isName(k.name)) throw new AgentError('INVALID_REQUEST', 'name must be a text of 1…200 characters');
      momentOf(project, k.momentId).name = k.name;
      return;
    case 'deleteMoment':
      momentOf(project, k.momentId);
      project.moments = project.moments.filter((m) => m.id !== k.momentId);
      if (project.activeTimeline.kind === 'moment' && project.activeTimeline.momentId === k.momentId)
        project.activeTimeline = { kind: 'working' };
      return;
    case 'activate':
      project.activeTimeline = k.momentId === null ? { kind: 'working' } : { kind: 'moment', momentId: momentOf(project, k.momentId).id };
      return;
    default:
      throw new AgentError('INVALID_REQUEST', 'type must be "createMoment", "renameMoment", "deleteMoment" or "activate"');
  }
}

export async function executeReels(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  if (!Array.isArray(p.actions) || p.actions.length < 1 || p.actions.length > 200)
    throw new AgentError('INVALID_REQUEST', 'actions must hold 1…200 actions');
  const created: string[] = [];
  await commitReels(agent, (next) => {
    for (const a of p.actions as unknown[]) act(next, a, created);
  });
  return { ...reelsView(agent.openReels()), created };
}

export function guardReelsRevision(agent: ReelsAgent, p: Params): void {
  if (p.expectedRevision !== agent.openReels().project.revision) throw new AgentError('REVISION_CONFLICT');
}

// One new revision: handed to the window's Reels owner, then saved.
export async function commitReels(agent: ReelsAgent, change: (next: ReelsProject) => void): Promise<void> {
  const open = agent.openReels();
  const project = nextVersion(open.project, change);
  try {
    await agent.invoke('reels_update_changed', { ownerId: open.ownerId, generation: project.revision, project, committed: true });
    await agent.invoke('nle_reels_save', { projectPath: open.projectPath, project });
  } catch (error) {
    throw new AgentError('INVALID_PROJECT', errorText(error, 'The resulting project is invalid'));
  }
  await agent.setReels({ ...open, project });
}

// ---- transcripts ----------------------------------------------------------------------

const SPEECH_KINDS = new Set(['video', 'audio', 'webcam']);

// Each source with sound (or the one named) heard by the speech job of
// the program; the words become the project's transcript of that source.
export async function transcribeReels(agent: ReelsAgent, p: Params) {
  const open = agent.openReels();
  if (p.language !== undefined && !['auto', 'ru', 'uk', 'en'].includes(p.language as string))
    throw new AgentError('INVALID_REQUEST', 'language must be "auto", "ru", "uk" or "en"');
  const assets = Object.entries(open.project.working.assets).filter(
    ([id, a]) => (p.assetId === undefined || id === p.assetId) && SPEECH_KINDS.has(a.kind as string) && (a.kind === 'audio' || Number(a.audioChannels) > 0),
  );
  if (assets.length === 0) throw new AgentError('NOT_FOUND', p.assetId === undefined ? 'No source of the project has sound' : `Asset ${String(p.assetId)} has no sound`);
  const heard: { transcript: Transcript; jobId: string }[] = [];
  for (const [assetId, asset] of assets) {
    const durationUs = Number(asset.durationUs);
    const location = asset.location as { path?: unknown } | null;
    if (typeof location?.path !== 'string') throw new AgentError('NOT_FOUND', `Asset ${assetId} has no media file`);
    const started = jobOf<Job>(await agent.invoke('nle_generate_captions', {
      projectPath: open.projectPath, assetPath: location.path, modelId: textParam(p, 'modelId'), language: p.language === undefined ? 'auto' : textParam(p, 'language'), durationUs,
      sourceStartUs: 0, sourceDurationUs: durationUs, prompt: null, recheck: false, computePreference: 'auto',
    }));
    const job = (await agent.waitForJob(started)) as Job & { resourceUrl?: string | null };
    if (job.phase !== 'completed' || typeof job.resourceUrl !== 'string')
      throw new AgentError(job.phase === 'cancelled' ? 'UNAVAILABLE' : 'INTERNAL', job.error ?? `The transcription ended ${job.phase}`);
    const revision = Number((open.project.transcripts[assetId] as { revision?: unknown } | undefined)?.revision ?? -1) + 1;
    heard.push({ transcript: transcriptFromCaptions(assetId, await agent.readResource(job.resourceUrl), durationUs, revision), jobId: job.jobId });
  }
  await commitReels(agent, (next) => {
    for (const { transcript } of heard) next.transcripts[transcript.assetId] = transcript;
  });
  return {
    revision: agent.openReels().project.revision,
    transcripts: heard.map(({ transcript, jobId }) => ({ assetId: transcript.assetId, language: transcript.language, tokenCount: transcript.tokens.length, jobId })),
  };
}

export function transcriptsOf(open: OpenReels, assetId: unknown): Transcript[] {
  const all = Object.values(open.project.transcripts) as Transcript[];
  if (assetId === undefined) return all;
  const one = open.project.transcripts[assetId as string] as Transcript | undefined;
  if (!one) throw new AgentError('NOT_FOUND', `Asset ${String(assetId)} has no transcript`);
  return [one];
}

const tokenView = (t: Transcript, k: Transcript['tokens'][number]) => ({
  assetId: t.assetId, tokenId: k.id, text: k.text, startUs: k.startUs, endUs: k.endUs,
});

export function readTranscript(agent: ReelsAgent, p: Params) {
  const open = agent.openReels();
  if (p.assetId === undefined)
    return {
      revision: open.project.revision,
      transcripts: transcriptsOf(open, undefined).map((t) => ({ assetId: t.assetId, language: t.language, tokenCount: t.tokens.length })),
    };
  const [t] = transcriptsOf(open, p.assetId);
  const offset = (p.offset as number | undefined) ?? 0;
  const limit = (p.limit as number | undefined) ?? 200;
  return {
    revision: open.project.revision, assetId: t.assetId, language: t.language, total: t.tokens.length,
    tokens: t.tokens.slice(offset, offset + limit).map((k) => ({ ...tokenView(t, k), originalText: k.originalText, precision: k.precision })),
    nextOffset: offset + limit < t.tokens.length ? offset + limit : null,
  };
}

export function searchTranscript(agent: ReelsAgent, p: Params) {
  if (typeof p.query !== 'string' || !p.query.trim() || p.query.length > 200) throw new AgentError('INVALID_REQUEST', 'query must be a text of 1…200 characters');
  const query = p.query.trim().toLowerCase();
  const matches = [];
  for (const t of transcriptsOf(agent.openReels(), p.assetId))
    for (const k of t.tokens) if (k.text.toLowerCase().includes(query)) matches.push(tokenView(t, k));
  return { total: matches.length, matches: matches.slice(0, 500) };
}

// The words equal to `find` (letter case and edge punctuation aside) get
// the text `replace`; what was heard stays in originalText.
export async function replaceInTranscript(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  if (typeof p.find !== 'string' || !p.find.trim() || typeof p.replace !== 'string' || p.replace.length > 200)
    throw new AgentError('INVALID_REQUEST', 'find must be a word and replace a text of at most 200 characters');
  const find = p.find.trim().toLowerCase();
  const ids = transcriptsOf(agent.openReels(), p.assetId).map((t) => t.assetId);
  let replaced = 0;
  await commitReels(agent, (next) => {
    for (const id of ids)
      for (const k of (next.transcripts[id] as Transcript).tokens)
        if (wordOf(k) === find) {
          k.text = k.text.replace(/[\p{L}\p{N}][\s\S]*[\p{L}\p{N}]|[\p{L}\p{N}]/u, p.replace as string);
          replaced++;
        }
  });
  return { revision: agent.openReels().project.revision, replaced };
}

export async function caseTranscript(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  if (p.mode !== 'lower' && p.mode !== 'upper' && p.mode !== 'sentence') throw new AgentError('INVALID_REQUEST', 'mode must be "lower", "upper" or "sentence"');
  const ids = transcriptsOf(agent.openReels(), p.assetId).map((t) => t.assetId);
  await commitReels(agent, (next) => {
    for (const id of ids) {
      let sentenceStart = true;
      for (const k of (next.transcripts[id] as Transcript).tokens) {
        const lower = k.text.toLowerCase();
        if (p.mode === 'upper') k.text = k.text.toUpperCase();
        else if (p.mode === 'lower') k.text = lower;
        else k.text = sentenceStart ? lower.replace(/\p{L}/u, (c) => c.toUpperCase()) : lower;
        if (/[\p{L}\p{N}]/u.test(k.text)) sentenceStart = /[.!?…]\s*$/.test(k.text);
      }
    }
  });
  return { revision: agent.openReels().project.revision };
}

// Fillers and false starts: the ranges of the source to cut, on its clock.
export function transcriptFindings(agent: ReelsAgent, p: Params, kind: 'fillers' | 'falseStarts') {
  const found = [];
  for (const t of transcriptsOf(agent.openReels(), p.assetId)) {
    if (kind === 'fillers') for (const k of fillerTokens(t)) found.push(tokenView(t, k));
    else
      for (const f of falseStarts(t))
        found.push({ assetId: t.assetId, tokenIds: f.tokens.map((k) => k.id), text: f.tokens.map((k) => k.text.trim()).join(' '), startUs: f.startUs, endUs: f.endUs });
  }
  return { total: found.length, [kind]: found };
}

// Each moment to "<name>.mp4" in the folder, one export after the other
// (the program runs one at a time); two moments of one name get " (2)"…
export async function exportMoments(agent: ReelsAgent, p: Params) {
  const { project } = agent.openReels();
  let chosen = project.moments;
  if (p.momentIds !== undefined) {
    if (!Array.isArray(p.momentIds) || p.momentIds.length < 1 || p.momentIds.length > 200)
      throw new AgentError('INVALID_REQUEST', 'momentIds must hold 1…200 moment ids');
    chosen = p.momentIds.map((id) => momentOf(project, id));
  }
  if (chosen.length === 0) throw new AgentError('EMPTY_RANGE', 'The project has no moments to export');
  const quality = (['fast', 'balanced', 'quality'].includes(p.quality as string) ? p.quality : 'balanced') as ExportQuality;
  const used = new Set<string>();
  const exports = [];
  for (const moment of chosen) {
    let name = momentFileName(moment.name);
    for (let n = 2; used.has(name.toLowerCase()); n++) name = momentFileName(`${moment.name} (${n})`);
    used.add(name.toLowerCase());
    const outputPath = `${String(p.directory).replace(/\/+$/, '')}/${name}`;
    const request = momentExportRequest(project, moment.document, quality, outputPath, agent.paintCue);
    if (typeof p.pipeline === 'string') request.pipeline = p.pipeline;
    const job = await agent.waitForJob(jobOf<Job>(await agent.invoke('nle_start_export', { request })));
    exports.push({ momentId: moment.id, name: moment.name, outputPath: job.outputPath ?? outputPath, jobId: job.jobId, phase: job.phase, error: job.error ?? null });
  }
  return { exports };
}
