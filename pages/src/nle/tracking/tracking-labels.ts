// What the Tracking panel calls clips and stored series. A recording's
// clips are all stored as "Recording", so a clip is told apart by where it
// stands (its start on the timeline and its track); a series by what was
// followed, as its own header records it: a point the person chose is
// stored under the kind of an object's track, and is still "A point".
import { frameRateOf, sequenceTracks, type ClipRecord, type NleDocument } from '../document/document';
import { timecode } from '../dom';
import { shownName, shownNameOr } from '../document/shown-names';
import type { Language } from '../texts';
import { trackingText, type TrackingKey } from './tracking-texts';
import type { Tracker } from './tracking-series';

const TRACKERS: readonly string[] = ['point', 'face', 'hands', 'pose', 'person', 'objects'];

// The clip's name, its start and its track: "Recording · 00:00:04.12 · Video 1".
export function clipLabel(doc: NleDocument, clip: ClipRecord, language: Language): string {
  const asset = doc.assets[clip.assetId] as { name?: unknown } | undefined;
  const name = shownName(clip.name, language) || shownNameOr(asset?.name, 'video', language);
  const rate = frameRateOf(doc);
  const track = sequenceTracks(doc).find((t) => t.clips.some((c) => c.id === clip.id));
  const parts = [name, timecode(clip.timelineStartUs, rate.numerator / rate.denominator)];
  if (track) parts.push(shownName(track.name, language));
  return parts.filter(Boolean).join(' · ');
}

// The tracker a stored series' header names; null for a header this page
// did not write.
export function trackerOfHeader(reply: unknown): Tracker | null {
  if (!(reply instanceof ArrayBuffer) || reply.byteLength < 17) return null;
  const length = new DataView(reply).getUint32(12, true);
  if (16 + length > reply.byteLength) return null;
  try {
    const header = JSON.parse(new TextDecoder().decode(new Uint8Array(reply, 16, length))) as { tracker?: unknown };
    return TRACKERS.includes(String(header.tracker)) ? (String(header.tracker) as Tracker) : null;
  } catch {
    return null;
  }
}

// A stored series in the list: the clip it was made of (the first on the
// timeline of its asset), else the asset's name, and what was followed.
export function seriesLabel(
  doc: NleDocument,
  entry: { assetId: string; kind: string },
  tracker: Tracker | null,
  language: Language,
): string {
  const clip = sequenceTracks(doc)
    .flatMap((t) => t.clips)
    .filter((c) => c.assetId === entry.assetId)
    .sort((a, b) => a.timelineStartUs - b.timelineStartUs)[0];
  const asset = doc.assets[entry.assetId] as { name?: unknown } | undefined;
  const name = clip ? clipLabel(doc, clip, language) : shownNameOr(asset?.name, 'video', language);
  const what = (tracker ?? entry.kind) as TrackingKey;
  return `${name} · ${trackingText(what, language)}`;
}
