// Reels captions from the project's transcripts: cues of a few words on the
// working timeline's clock, stored by the program in the package, with a
// style and the words picked out to feature, kept in the project.
import { AgentError } from './agent-errors';
import { commitReels, guardReelsRevision, transcriptsOf, type ReelsAgent } from './agent-reels';
import type { Obj } from '../document/document';
import { fillerTokens, wordOf } from '../reels/reels';
import { cuesOf, timelineWords, type Cue } from '../captions/caption-cues';

export { cuesOf, timelineWords, type Cue } from '../captions/caption-cues';

type Params = Record<string, unknown>;

const DEFAULT_STYLE: Obj = { position: 'bottom', fontSize: 64, color: '#ffffff', uppercase: false };

function captionsOf(agent: ReelsAgent): Obj {
  const captions = agent.openReels().project.captions as Obj | undefined;
  if (!captions) throw new AgentError('UNAVAILABLE', 'The project has no captions: call reels.captions.create first');
  return captions;
}

export async function createCaptions(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  const open = agent.openReels();
  const transcripts = transcriptsOf(open, p.assetId);
  if (transcripts.length === 0) throw new AgentError('UNAVAILABLE', 'The project has no transcripts: call reels.transcribe first');
  const words = transcripts.flatMap((t) => timelineWords(open.project.working, t)).sort((a, b) => a.startUs - b.startUs);
  const cues = cuesOf(words, (p.maxWords as number | undefined) ?? 4);
  if (cues.length === 0) throw new AgentError('EMPTY_RANGE', 'No transcribed word lies on the working timeline');
  const stored = (await agent.invoke('nle_store_reels_captions', { projectPath: open.projectPath, data: { cues } })) as {
    path: string; cueCount: number; durationUs: number;
  };
  await commitReels(agent, (next) => {
    const before = (next.captions ?? {}) as Obj;
    next.captions = { path: stored.path, cueCount: stored.cueCount, style: (before.style as Obj) ?? DEFAULT_STYLE, featured: (before.featured as Obj[]) ?? [] };
  });
  return { revision: agent.openReels().project.revision, path: stored.path, cueCount: stored.cueCount, durationUs: stored.durationUs };
}

export async function styleCaptions(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  captionsOf(agent);
  const s = p.style as Params;
  if (!s || typeof s !== 'object' || Array.isArray(s)) throw new AgentError('INVALID_REQUEST', 'style must be an object');
  for (const [k, v] of Object.entries(s)) {
    const fine =
      (k === 'position' && ['top', 'middle', 'bottom'].includes(v as string)) ||
      (k === 'fontSize' && Number.isInteger(v) && (v as number) >= 12 && (v as number) <= 300) ||
      (k === 'color' && typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v)) ||
      (k === 'uppercase' && typeof v === 'boolean');
    if (!fine) throw new AgentError('INVALID_REQUEST', `style.${k.slice(0, 64)} must be position (top, middle, bottom), fontSize (12…300), color (#rrggbb) or uppercase (boolean)`);
  }
  await commitReels(agent, (next) => {
    const c = next.captions as Obj;
    c.style = { ...(c.style as Obj), ...(s as Obj) };
  });
  return { revision: agent.openReels().project.revision, style: (agent.openReels().project.captions as Obj).style };
}

export async function featureWord(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  captionsOf(agent);
  if (typeof p.featured !== 'boolean') throw new AgentError('INVALID_REQUEST', 'featured must be a boolean');
  const open = agent.openReels();
  const owner = transcriptsOf(open, undefined).find((t) => t.tokens.some((k) => k.id === p.tokenId));
  if (!owner) throw new AgentError('NOT_FOUND', `Word ${String(p.tokenId)} is in no transcript`);
  await commitReels(agent, (next) => {
    const c = next.captions as Obj;
    const rest = ((c.featured as Obj[]) ?? []).filter((f) => f.tokenId !== p.tokenId);
    c.featured = p.featured ? [...rest, { assetId: owner.assetId, tokenId: p.tokenId as string }] : rest;
  });
  return { revision: agent.openReels().project.revision, featured: (agent.openReels().project.captions as Obj).featured };
}

// Words worth featuring: numbers and the longest words, fillers and the
// already featured left out.
export function suggestFeatures(agent: ReelsAgent, p: Params) {
  const open = agent.openReels();
  const featured = new Set((((open.project.captions as Obj | undefined)?.featured as Obj[]) ?? []).map((f) => f.tokenId));
  const limit = (p.limit as number | undefined) ?? 10;
  const candidates = transcriptsOf(open, p.assetId).flatMap((t) => {
    const fillers = new Set(fillerTokens(t).map((k) => k.id));
    return t.tokens
      .filter((k) => !fillers.has(k.id) && !featured.has(k.id) && wordOf(k).length > 0)
      .map((k) => ({ assetId: t.assetId, tokenId: k.id, text: k.text.trim(), startUs: k.startUs, score: (/\p{N}/u.test(k.text) ? 100 : 0) + wordOf(k).length }));
  });
  candidates.sort((a, b) => b.score - a.score || a.startUs - b.startUs);
  return { suggestions: candidates.slice(0, limit).map(({ score: _score, ...rest }) => rest) };
}
