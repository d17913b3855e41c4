// A Reels project as the agent builds and changes it: one working timeline
// made from the source files, and moments, each a short timeline of its
// own cut from a range of the working one. The program keeps the file
// (reels.json) and checks every version the page hands it.
import {
  activeSequence, addAsset, appendAsset, blankDocument, clone, randomId, rippleDeleteRange, sequenceEnd, sequenceTracks, stackAsset, type Json,
  type NleDocument, type Obj, type Probe,
} from '../document/document';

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

// The working timeline: every file after the one before, in the order
// given; `stacked`, every file at zero on tracks of its own (recordings of
// one moment, to be lined up by their sound).
export function reelsProject(
  name: string,
  probes: Probe[],
  canvas: Canvas,
  fps: number | null,
  random: () => number = Math.random,
  now = new Date(),
  stacked = false,
): ReelsProject {
  let working = blankDocument(name, random, now);
  const seq = activeSequence(working);
  seq.width = canvas.width;
  seq.height = canvas.height;
  seq.frameRate = { numerator: fps ?? DEFAULT_FPS, denominator: 1 };
  probes.forEach((probe, i) => {
    const added = addAsset(working, probe, random);
    working = stacked && i > 0 ? stackAsset(added.doc, added.assetId, random) : appendAsset(added.doc, added.assetId, random);
  });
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

// The first clip of each source, in the order the sources were added.
export function firstClipsBySource(working: NleDocument): string[] {
  const seen = new Map<string, string>();
  for (const t of sequenceTracks(working)) for (const c of t.clips) if (!seen.has(c.assetId)) seen.set(c.assetId, c.id);
  return Object.keys(working.assets).filter((id) => seen.has(id)).map((id) => seen.get(id)!);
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

export interface TranscriptToken extends Obj {
  id: string;
  precision: 'word' | 'segment';
  text: string;
  originalText: string;
  language: string;
  startUs: number;
  endUs: number;
}

export interface Transcript extends Obj {
  assetId: string;
  version: 1;
  language: string;
  revision: number;
  coverage: { startUs: number; endUs: number }[];
  tokens: TranscriptToken[];
}

// A source's transcript from the caption document the speech job wrote:
// its words on the source's clock, cut to the media, covering the range
// that was heard.
export function transcriptFromCaptions(assetId: string, captions: unknown, durationUs: number, revision: number): Transcript {
  const doc = (captions ?? {}) as { reelsTranscript?: { language?: unknown; tokens?: unknown; provenance?: Obj } };
  const heard = doc.reelsTranscript ?? {};
  const language = typeof heard.language === 'string' && heard.language ? heard.language : 'auto';
  const tokens: TranscriptToken[] = [];
  for (const raw of Array.isArray(heard.tokens) ? (heard.tokens as Obj[]) : []) {
    const startUs = Number(raw.startUs);
    const endUs = Math.min(durationUs, Number(raw.endUs));
    if (typeof raw.id !== 'string' || typeof raw.text !== 'string' || !(startUs >= 0) || !(endUs > startUs)) continue;
    tokens.push({
      id: raw.id,
      precision: raw.precision === 'segment' ? 'segment' : 'word',
      text: raw.text,
      originalText: raw.text,
      language: typeof raw.language === 'string' && raw.language ? raw.language : language,
      startUs,
      endUs,
    });
  }
  const from = Number(heard.provenance?.sourceStartUs ?? 0);
  const length = Number(heard.provenance?.sourceDurationUs ?? durationUs);
  const end = Math.min(durationUs, from + length);
  return { assetId, version: 1, language, revision, coverage: end > from ? [{ startUs: from, endUs: end }] : [], tokens };
}

const FILLERS = new Set(['um', 'umm', 'uh', 'uhh', 'er', 'erm', 'ah', 'hmm', 'mm', 'mhm', 'э', 'ээ', 'эм', 'ммм', 'мм', 'ну', 'типа', 'ем', 'еее']);

export function wordOf(token: TranscriptToken): string {
  return token.text.trim().toLowerCase().replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
}

// Words said only to fill a pause.
export function fillerTokens(t: Transcript): TranscriptToken[] {
  return t.tokens.filter((token) => FILLERS.has(wordOf(token)));
}

// A false start: one to three words said and then said again at once ("I
// think I think so"); the first saying is the one to cut.
export function falseStarts(t: Transcript): { tokens: TranscriptToken[]; startUs: number; endUs: number }[] {
  const words = t.tokens.map(wordOf);
  const out: { tokens: TranscriptToken[]; startUs: number; endUs: number }[] = [];
  for (let i = 0; i < words.length; ) {
    let found = 0;
    for (let n = 3; n >= 1 && !found; n--) {
      if (i + 2 * n > words.length) continue;
      const a = words.slice(i, i + n);
      if (a.some((w) => !w)) continue;
      if (a.every((w, k) => w === words[i + n + k])) found = n;
    }
    if (!found) {
      i++;
      continue;
    }
    const tokens = t.tokens.slice(i, i + found);
    out.push({ tokens, startUs: tokens[0].startUs, endUs: t.tokens[i + found].startUs });
    i += found;
  }
  return out;
}
