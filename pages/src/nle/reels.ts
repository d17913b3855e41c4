// A Reels project as the agent builds and changes it: one working timeline
// made from the source files, and moments, each a short timeline of its
// own cut from a range of the working one. The program keeps the file
// (reels.json) and checks every version the page hands it.
import {
  activeSequence, addAsset, appendAsset, blankDocument, clone, randomId, rippleDeleteRange, sequenceEnd, type Json,
  type NleDocument, type Obj, type Probe,
} from './document';

export interface Moment extends Obj {
  id: string;
  name: string;
  document: NleDocument;
}

export interface ReelsProject extends Obj {
  format: 'vexlo-reels-project';
  version: 1;
  id: string;
  name: string;
  revision: number;
  createdAt: string;
  updatedAt: string;
  fpsMode: 'auto' | 'manual';
  working: NleDocument;
  moments: Moment[];
  activeTimeline: { kind: 'working' } | { kind: 'moment'; momentId: string };
  transcripts: { [assetId: string]: Json };
}

export interface Canvas {
  width: number;
  height: number;
}

// A portrait frame unless the agent names another.
export const DEFAULT_CANVAS: Canvas = { width: 1080, height: 1920 };
export const DEFAULT_FPS = 30;

// The working timeline: every file after the one before, in the order given.
export function reelsProject(
  name: string,
  probes: Probe[],
  canvas: Canvas,
  fps: number | null,
  random: () => number = Math.random,
  now = new Date(),
): ReelsProject {
  let working = blankDocument(name, random, now);
  const seq = activeSequence(working);
  seq.width = canvas.width;
  seq.height = canvas.height;
  seq.frameRate = { numerator: fps ?? DEFAULT_FPS, denominator: 1 };
  for (const probe of probes) {
    const added = addAsset(working, probe, random);
    working = appendAsset(added.doc, added.assetId, random);
  }
  const stamp = now.toISOString();
  return {
    format: 'vexlo-reels-project',
    version: 1,
    id: randomId('reels', random),
    name,
    revision: 0,
    createdAt: stamp,
    updatedAt: stamp,
    fpsMode: fps === null ? 'auto' : 'manual',
    working,
    moments: [],
    activeTimeline: { kind: 'working' },
    transcripts: {},
  };
}

// A moment: [startUs, endUs) of the working timeline as a timeline of its
// own, starting at zero, with the assets its clips use.
export function momentFromRange(project: ReelsProject, name: string, startUs: number, endUs: number, random: () => number = Math.random): Moment {
  const end = sequenceEnd(project.working);
  let doc = rippleDeleteRange(project.working, endUs, Math.max(end, endUs), random);
  doc = rippleDeleteRange(doc, 0, startUs, random);
  doc = clone(doc);
  doc.id = randomId('moment-doc', random);
  doc.name = name;
  doc.revision = 0;
  const used = new Set<string>();
  for (const id of activeSequence(doc).trackIds) for (const c of doc.tracks[id]?.clips ?? []) used.add(c.assetId);
  for (const id of Object.keys(doc.assets)) if (!used.has(id)) delete doc.assets[id];
  return { id: randomId('moment', random), name, document: doc };
}

// The file a moment is exported to: its name with the characters no file
// name may hold replaced, then ".mp4".
export function momentFileName(name: string): string {
  const safe = Array.from(name.trim())
    .map((c) => (/[<>:"/\\|?*\u0000-\u001f]/.test(c) ? '_' : c))
    .join('')
    .replace(/[. ]+$/, '')
    .slice(0, 120);
  return `${safe || 'moment'}.mp4`;
}

// One more version of the project: revision + 1 and a new time.
export function nextVersion(project: ReelsProject, change: (p: ReelsProject) => void, now = new Date()): ReelsProject {
  const next = clone(project);
  change(next);
  next.revision = project.revision + 1;
  next.updatedAt = now.toISOString();
  return next;
}
