// Caption cues from a transcript: where its words fall on the timeline and
// how they group into cues of a few words.
import { sequenceTracks, type NleDocument, type Obj } from '../document/document';
import type { Transcript, TranscriptToken } from '../reels/reels';

export interface Cue extends Obj {
  id: string;
  text: string;
  startUs: number;
  endUs: number;
}

const GAP_US = 700_000;
const LONGEST_CUE_US = 3_000_000;

// Where the words of a source fall on the timeline: through each clip of
// the source on a sound track (its picture when it has none there).
export function timelineWords(doc: NleDocument, t: Transcript): { token: TranscriptToken; startUs: number; endUs: number }[] {
  const tracks = sequenceTracks(doc);
  const of = (kind: string) => tracks.filter((x) => x.kind === kind).flatMap((x) => x.clips).filter((c) => c.assetId === t.assetId);
  const clips = of('audio').length > 0 ? of('audio') : of('video');
  const out = [];
  for (const c of clips)
    for (const token of t.tokens) {
      if (token.startUs < c.sourceStartUs || token.startUs >= c.sourceStartUs + c.sourceDurationUs) continue;
      const at = (us: number) => c.timelineStartUs + Math.round((us - c.sourceStartUs) / c.speed);
      out.push({ token, startUs: at(token.startUs), endUs: Math.min(at(token.endUs), c.timelineStartUs + c.durationUs) });
    }
  return out.sort((a, b) => a.startUs - b.startUs);
}

// At most `maxWords` a cue; a pause, a sentence's end or three seconds
// start the next.
export function cuesOf(words: ReturnType<typeof timelineWords>, maxWords: number): Cue[] {
  const cues: Cue[] = [];
  let run: typeof words = [];
  const flush = () => {
    if (run.length === 0) return;
    const text = run.map((w) => w.token.text.trim()).join(' ');
    if (text) cues.push({ id: `cue-${cues.length + 1}`, text, startUs: run[0].startUs, endUs: run[run.length - 1].endUs });
    run = [];
  };
  for (const w of words) {
    if (w.endUs <= w.startUs) continue;
    const last = run[run.length - 1];
    if (last && (run.length >= maxWords || w.startUs - last.endUs > GAP_US || w.endUs - run[0].startUs > LONGEST_CUE_US || /[.!?…]$/.test(last.token.text.trim())))
      flush();
    run.push(w);
  }
  flush();
  return cues;
}
