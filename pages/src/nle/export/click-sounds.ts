// The click sounds of an export: the sequence's "clickSound" record, which
// the track list's switch turns on and off, and the plan the export request
// carries, the time on the sequence of every click of the recordings on its
// shown picture tracks. The program renders a click at each of those times
// into the export's sound; with the sound off it needs no plan.
import { activeSequence, clone, sequenceTracks, type NleDocument, type Obj } from '../document/document';
import { clickTimes, onTimeline, telemetryOf } from '../timeline/telemetry-lane';

// The editor's built-in click sound, at half its level.
const CLICK_SOUND = 'sfx-click';
const DEFAULT_VOLUME = 0.5;

export function clickSoundsOn(doc: NleDocument): boolean {
  return (activeSequence(doc).clickSound as Obj | null | undefined)?.enabled === true;
}

// The switch: on or off, keeping the level and the sound already chosen.
export function setClickSounds(doc: NleDocument, on: boolean): NleDocument {
  if (clickSoundsOn(doc) === on) return doc;
  const next = clone(doc);
  const sequence = activeSequence(next);
  const kept = (sequence.clickSound as Obj | null | undefined) ?? {};
  sequence.clickSound = {
    enabled: on,
    volume: typeof kept.volume === 'number' ? kept.volume : DEFAULT_VOLUME,
    soundId: typeof kept.soundId === 'string' ? kept.soundId : CLICK_SOUND,
  };
  return next;
}

// A telemetry asset's record: the one the document keeps, else its file.
export type TelemetryReader = (assetId: string) => Promise<unknown>;

// The plan the export request carries: null with the click sounds off (the
// program then wants none); else every click of the clips on the shown
// picture tracks, placed on the sequence through the clip that shows it
// (its trim and speed), sorted, inside the sequence. A telemetry file that
// cannot be read gives no clicks.
export async function clickSoundPlan(doc: NleDocument, read: TelemetryReader): Promise<number[] | null> {
  if (!clickSoundsOn(doc)) return null;
  const length = activeSequence(doc).durationUs;
  const kept = (doc.captureTelemetry as Obj | undefined) ?? {};
  const times: number[] = [];
  const records = new Map<string, Promise<unknown>>();
  for (const track of sequenceTracks(doc)) {
    if (track.kind === 'audio' || track.visible === false) continue;
    for (const clip of track.clips) {
      const id = telemetryOf(doc, clip);
      if (!id) continue;
      if (!records.has(id)) records.set(id, kept[id] ? Promise.resolve(kept[id]) : read(id).catch(() => null));
      for (const us of clickTimes(await records.get(id))) {
        const at = onTimeline(clip, us);
        if (at !== null && at >= 0 && at < length) times.push(Math.round(at));
      }
    }
  }
  return times.filter((t) => t < length).sort((a, b) => a - b);
}

// A telemetry file as the page reads its media: through the resource the
// program gave it for the asset's file (none: no clicks).
export function resourceTelemetry(resources: Map<string, string>, doc: NleDocument): TelemetryReader {
  return (id) => {
    const url = resources.get(String((doc.assets[id]?.location as Obj | null)?.path ?? ''));
    return url ? fetch(url).then((r) => (r.ok ? r.json() : null)) : Promise.resolve(null);
  };
}
