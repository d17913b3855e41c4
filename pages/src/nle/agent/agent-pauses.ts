// Pauses in what was said: the gaps between the transcribed words on the
// working timeline, found and taken out (everything after moves up).
import { timelineWords } from '../captions/caption-cues';
import { AgentError } from './agent-errors';
import { commitReels, guardReelsRevision, transcriptsOf, type ReelsAgent } from './agent-reels';
import { rippleDeleteRange } from '../document/document';
import type { ReelsProject } from '../reels/reels';

type Params = Record<string, unknown>;

// Each gap of at least `minimumPauseUs` between two words, less `paddingUs`
// kept on either side so that no word is clipped; merged across sources.
export function findPauses(project: ReelsProject, p: Params, transcripts = Object.values(project.transcripts)) {
  const minimum = (p.minimumPauseUs as number | undefined) ?? 700_000;
  const padding = (p.paddingUs as number | undefined) ?? 100_000;
  const words = transcripts
    .flatMap((t) => timelineWords(project.working, t as Parameters<typeof timelineWords>[1]))
    .sort((a, b) => a.startUs - b.startUs);
  const pauses: { startUs: number; endUs: number }[] = [];
  let spokenUntil = words.length > 0 ? words[0].endUs : 0;
  for (const w of words.slice(1)) {
    if (w.startUs - spokenUntil >= minimum && w.startUs - padding > spokenUntil + padding)
      pauses.push({ startUs: spokenUntil + padding, endUs: w.startUs - padding });
    spokenUntil = Math.max(spokenUntil, w.endUs);
  }
  return pauses;
}

export function pausesOf(agent: ReelsAgent, p: Params) {
  const open = agent.openReels();
  const transcripts = transcriptsOf(open, p.assetId);
  if (transcripts.length === 0) throw new AgentError('UNAVAILABLE', 'The project has no transcripts: call reels.transcribe first');
  const pauses = findPauses(open.project, p, transcripts);
  return { revision: open.project.revision, total: pauses.length, totalUs: pauses.reduce((n, x) => n + x.endUs - x.startUs, 0), pauses };
}

export async function removePauses(agent: ReelsAgent, p: Params) {
  guardReelsRevision(agent, p);
  const { pauses, totalUs } = pausesOf(agent, p);
  if (pauses.length === 0) return { revision: agent.openReels().project.revision, removed: 0, removedUs: 0 };
  await commitReels(agent, (next) => {
    // From the last so that the earlier ranges stay where they were found.
    next.working = [...pauses].reverse().reduce((doc, x) => rippleDeleteRange(doc, x.startUs, x.endUs), next.working);
  });
  return { revision: agent.openReels().project.revision, removed: pauses.length, removedUs: totalUs };
}
