// Where a paused preview stands to show a caption just added by hand. A new
// cue starts at the playhead, and at its first instant its entry animation
// (a fade by default) has not begun: the frame at the playhead is exactly
// what the export draws there, no caption at all. The person who pressed
// the button is shown the first frame on which the cue stands whole.
import { frameRateOf, frameToUs, usToFrame, type NleDocument } from '../document/document';
import { captionMotion, shownCaptionClips } from '../export/export-captions';

// The first frame time at or after `cueStartUs` (a timeline time) on which
// the caption clip under it has finished its cue's entry; `cueStartUs`
// itself when no shown caption clip plays there or its entry takes no time.
// Never past the cue's last frame.
export function wholeCueFrameUs(doc: NleDocument, cueStartUs: number, cueEndUs: number): number {
  const found = shownCaptionClips(doc).find(
    ({ clip }) => cueStartUs >= clip.timelineStartUs && cueStartUs < clip.timelineStartUs + clip.durationUs,
  );
  if (!found) return cueStartUs;
  const motion = captionMotion(found.style);
  const entryUs = motion.entry === 'none' ? 0 : Number(motion.durationUs) || 0;
  if (!(entryUs > 0)) return cueStartUs;
  // The entry runs on the clip's own time: a faster clip enters sooner.
  const speed = found.clip.speed > 0 ? found.clip.speed : 1;
  const rate = frameRateOf(doc);
  const entered = cueStartUs + Math.ceil(entryUs / speed);
  let frame = usToFrame(entered, rate);
  if (frameToUs(frame, rate) < entered) frame += 1;
  // The cue's last frame: the last one starting before its end.
  let last = usToFrame(cueEndUs, rate);
  if (frameToUs(last, rate) >= cueEndUs) last -= 1;
  return Math.max(cueStartUs, frameToUs(Math.min(frame, last), rate));
}
