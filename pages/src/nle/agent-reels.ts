// The agent's Reels methods: a project made from files (the program writes
// the package and mounts it as this window's Reels document), moments cut
// from its working timeline, and their export into a folder. Every change
// is one new revision, handed to the program's owner and saved.
import { AgentError } from './agent-errors';
import { sequenceEnd, type Probe } from './document';
import { exportRequest, type ExportQuality } from './export';
import {
  DEFAULT_CANVAS, momentFileName, momentFromRange, nextVersion, reelsProject, type Canvas, type ReelsProject,
} from './reels';
import type { Invoke } from './session';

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
  waitForJob(job: Job): Promise<Job>;
  openReels(): OpenReels;
  setReels(open: OpenReels): Promise<void>;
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
  if (p.syncByAudio === true)
    throw new AgentError('UNAVAILABLE', 'Syncing the files of a new Reels project by their sound is not available yet');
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
    probes.push((await agent.invoke('nle_probe_asset', { path: r.path })) as Probe);
  }
  const project = reelsProject(p.name as string, probes, canvas, fps);
  const projectPath = (await agent.invoke('nle_reels_create', { parentPath: p.parentPath, project })) as string;
  const ownerId = (await agent.invoke('reels_update_mount', { projectPath, generation: 0, project, committed: true })) as string;
  await agent.setReels({ projectPath, ownerId: String(ownerId), project });
  return { ...reelsView(agent.openReels()), assetIds: Object.keys(project.working.assets) };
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
  const open = agent.openReels();
  if (!isInt(p.expectedRevision, 0, Number.MAX_SAFE_INTEGER)) throw new AgentError('INVALID_REQUEST', 'expectedRevision must be a non-negative integer');
  if (p.expectedRevision !== open.project.revision) throw new AgentError('REVISION_CONFLICT');
  if (!Array.isArray(p.actions) || p.actions.length < 1 || p.actions.length > 200)
    throw new AgentError('INVALID_REQUEST', 'actions must hold 1…200 actions');
  const created: string[] = [];
  const project = nextVersion(open.project, (next) => {
    for (const a of p.actions as unknown[]) act(next, a, created);
  });
  try {
    await agent.invoke('reels_update_changed', { ownerId: open.ownerId, generation: project.revision, project, committed: true });
    await agent.invoke('nle_reels_save', { projectPath: open.projectPath, project });
  } catch (error) {
    throw new AgentError('INVALID_PROJECT', typeof error === 'string' ? error : error instanceof Error ? error.message : 'The resulting project is invalid');
  }
  await agent.setReels({ ...open, project });
  return { ...reelsView(agent.openReels()), created };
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
    const request = exportRequest(moment.document, { format: 'mp4', quality, height: 0, outputPath });
    if (typeof p.pipeline === 'string') request.pipeline = p.pipeline;
    const job = await agent.waitForJob((await agent.invoke('nle_start_export', { request })) as Job);
    exports.push({ momentId: moment.id, name: moment.name, outputPath: job.outputPath ?? outputPath, jobId: job.jobId, phase: job.phase, error: job.error ?? null });
  }
  return { exports };
}
