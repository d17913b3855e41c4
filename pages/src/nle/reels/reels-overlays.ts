// Pictures pasted over the working timeline with the sound they appear
// with, bleeps over a word, and the recordings' sound cleaned up. The
// program stores each picture and sound in the package; the page places
// them on new tracks of the working timeline.
import { commitReels, type Job, type OpenReels } from '../agent/agent-reels';
import { timelineWords } from '../captions/caption-cues';
import {
  activeSequence, addAsset, clone, frameRateOf, overlayAsset, randomId, sequenceTracks, setClipFields, splitAt, track,
  type ClipRecord, type NleDocument, type Obj, type Probe,
} from '../document/document';
import { button, el, parseTimecode, timecode } from '../dom';
import type { Transcript } from './reels';
import { picked, type ReelsPanelHost } from './reels-panel-host';
import type { CommandName } from '../../bridge';
import { jobOf, replyOf } from '../jobs/job-reply';
import type { ReelsTextKey } from './reels-texts';

export const IMAGE_SOUNDS = ['pop', 'click', 'pop-2', 'click-2'] as const;
export const BLEEP_SIGNALS = ['', 'meow', 'quack', 'coin'] as const;
// The sounds and signals by the words a person reads; the program knows
// them by their own names.
export const SOUND_WORDS: Record<(typeof IMAGE_SOUNDS)[number], ReelsTextKey> = {
  pop: 'soundPop', click: 'soundClick', 'pop-2': 'soundPop2', 'click-2': 'soundClick2',
};
export const SIGNAL_WORDS: Record<Exclude<(typeof BLEEP_SIGNALS)[number], ''>, ReelsTextKey> = {
  meow: 'signalMeow', quack: 'signalQuack', coin: 'signalCoin',
};
export const PICTURE_US = 2_000_000;
const PICTURE_SHARE = 0.5;

const chosen = { atUs: 0, sound: 'pop' as string, signal: '' as string };
let pasteBound = false;

// A recording the project was made from, not a sound or picture the
// program stored in the package for it (appearance sounds, bleeps, cleaned
// sound, pictures).
export function isRecording(asset: Obj, projectPath: string): boolean {
  const path = String((asset.location as { path?: unknown } | null)?.path ?? '');
  const inside = path.startsWith(projectPath.replace(/\/+$/, '') + '/');
  return (asset.kind === 'video' || asset.kind === 'audio') && !inside;
}

// A sound clip of the asset at `atUs` on a new sound track of its own.
export function soundAt(doc: NleDocument, assetId: string, atUs: number, random: () => number = Math.random): NleDocument {
  const next = clone(doc);
  const asset = next.assets[assetId];
  let n = 1;
  while (next.tracks[`audio-track-${n}`]) n++;
  const id = `audio-track-${n}`;
  next.tracks[id] = track(id, 'audio', `Audio ${n}`);
  activeSequence(next).trackIds.push(id);
  const duration = Number(asset.durationUs);
  const clip: ClipRecord = {
    id: randomId('clip', random), revision: 0, name: String(asset.name), assetId, timelineStartUs: Math.max(0, Math.round(atUs)),
    durationUs: duration, sourceStartUs: 0, sourceDurationUs: duration, speed: 1, linkedGroupId: null,
    transform: { positionX: 0, positionY: 0, scaleX: 1, scaleY: 1, rotation: 0, anchorX: 0.5, anchorY: 0.5 },
    crop: { top: 0, right: 0, bottom: 0, left: 0 }, opacity: 1, audio: { gainDb: 0, muted: false, pan: 0 }, effects: [],
    transitionIn: null, transitionOut: null,
  };
  next.tracks[id].clips.push(clip);
  activeSequence(next).durationUs = Math.max(activeSequence(next).durationUs, clip.timelineStartUs + duration);
  return next;
}

// The picture at `atUs` for two seconds, half the frame's size, on top.
export function pictureAt(doc: NleDocument, assetId: string, atUs: number): NleDocument {
  let next = overlayAsset(doc, assetId, atUs);
  const top = next.tracks[activeSequence(next).trackIds[0]];
  const clip = top.clips[top.clips.length - 1];
  const transform = clip.transform as Obj;
  const scale = Number(transform.scaleX) * PICTURE_SHARE;
  next = setClipFields(next, clip.id, { durationUs: PICTURE_US, sourceDurationUs: PICTURE_US, transform: { ...transform, scaleX: scale, scaleY: scale } });
  return next;
}

async function storedSound(w: ReelsPanelHost, command: CommandName, args: Record<string, unknown>): Promise<Probe> {
  const reply = (await w.agent.invoke(command, args)) as { probe?: Probe };
  if (!reply?.probe) throw new Error(command);
  return reply.probe;
}

async function pastePicture(w: ReelsPanelHost, bytes: Uint8Array): Promise<void> {
  const open = w.agent.openReels();
  const stored = (await w.agent.invoke('nle_reels_store_image', { projectPath: open.projectPath, bytes: Array.from(bytes) })) as { path: string };
  const probe = replyOf<Probe>(await w.agent.invoke('nle_probe_asset', { path: stored.path }), 'probe', ['path', 'kind']);
  const sound = chosen.sound ? await storedSound(w, 'nle_store_reels_image_sound', { projectPath: open.projectPath, sound: chosen.sound }) : null;
  await commitReels(w.agent, (next) => {
    const image = addAsset(next.working, probe);
    let doc = pictureAt(image.doc, image.assetId, chosen.atUs);
    if (sound) {
      const s = addAsset(doc, sound);
      doc = soundAt(s.doc, s.assetId, chosen.atUs);
    }
    next.working = doc;
  });
  w.say(w.t('imageAdded', timecode(chosen.atUs, fpsOf(w.agent.openReels().project.working))));
}

const fpsOf = (doc: NleDocument) => {
  const r = frameRateOf(doc);
  return r.numerator / r.denominator;
};

function bindPaste(w: ReelsPanelHost): void {
  if (pasteBound) return;
  pasteBound = true;
  document.addEventListener('paste', (event) => {
    if (!w.current()) return;
    event.preventDefault();
    const data = event.clipboardData;
    const file =
      Array.from(data?.files ?? []).find((f) => f.type.startsWith('image/')) ??
      Array.from(data?.items ?? []).find((i) => i.kind === 'file' && i.type.startsWith('image/'))?.getAsFile();
    if (!file) {
      w.refuse(w.t('noPicture', (data?.types ?? []).join(', ') || '—'));
      return;
    }
    void w.attempt(async () => pastePicture(w, new Uint8Array(await file.arrayBuffer())));
  });
}

// The word's range of sound muted on the recordings and the signal laid
// over it.
async function bleepWord(w: ReelsPanelHost): Promise<void> {
  const open = w.agent.openReels();
  const hit = (Object.values(open.project.transcripts) as Transcript[])
    .flatMap((t) => timelineWords(open.project.working, t))
    .find((x) => x.token.id === picked.tokenId);
  if (!hit) throw new Error(w.t('editWord'));
  const args: Record<string, unknown> = { projectPath: open.projectPath };
  if (chosen.signal) args.signal = chosen.signal;
  const signal = await storedSound(w, 'nle_store_reels_bleep_signal', args);
  await commitReels(w.agent, (next) => {
    const voices = sequenceTracks(next.working).filter((t) => t.kind === 'audio').flatMap((t) => t.clips.map((c) => c.id));
    let doc = splitAt(splitAt(next.working, hit.startUs, voices), hit.endUs);
    for (const t of sequenceTracks(doc))
      for (const c of t.clips)
        if (t.kind === 'audio' && c.timelineStartUs >= hit.startUs && c.timelineStartUs + c.durationUs <= hit.endUs)
          doc = setClipFields(doc, c.id, { audio: { ...(c.audio as Obj), muted: true } });
    const s = addAsset(doc, signal);
    doc = soundAt(s.doc, s.assetId, hit.startUs);
    const placed = sequenceTracks(doc).flatMap((t) => t.clips).find((c) => c.assetId === s.assetId)!;
    const length = Math.min(placed.durationUs, hit.endUs - hit.startUs);
    next.working = setClipFields(doc, placed.id, { durationUs: length, sourceDurationUs: length });
  });
  w.say(w.t('bleeped', hit.token.text.trim()));
}

// Each recording's sound through the program's clean-up; its sound clips
// then play the cleaned file, which has the recording's exact length.
async function enhance(w: ReelsPanelHost): Promise<void> {
  const open = w.agent.openReels();
  const replaced: { from: string; probe: Probe }[] = [];
  w.say(w.t('enhancing'));
  for (const [id, asset] of Object.entries(open.project.working.assets)) {
    if (!(Number(asset.audioChannels) > 0) || !isRecording(asset, open.projectPath)) continue;
    const location = asset.location as { path?: string };
    const fingerprint = asset.fingerprint as { partialSha256?: string };
    const job = await w.agent.waitForJob(jobOf<Job>(await w.agent.invoke('nle_start_reels_audio_enhancement', {
      request: { projectPath: open.projectPath, assetPath: location.path, expectedFingerprint: fingerprint.partialSha256, strength: 0.5, normalize: true },
    })));
    if (job.phase !== 'completed' || !job.outputPath) throw new Error(job.error ?? job.phase);
    replaced.push({ from: id, probe: replyOf<Probe>(await w.agent.invoke('nle_probe_asset', { path: job.outputPath }), 'probe', ['path', 'kind']) });
  }
  await commitReels(w.agent, (next) => {
    for (const r of replaced) {
      const added = addAsset(next.working, r.probe);
      next.working = added.doc;
      for (const t of sequenceTracks(next.working)) if (t.kind === 'audio') for (const c of t.clips) if (c.assetId === r.from) c.assetId = added.assetId;
    }
  });
  w.say(w.t('enhanced'));
}

export function overlaysPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  bindPaste(w);
  const box = el('section', 'nle-reels-panel', root);
  box.id = 'nle-reels-overlays';
  el('h2', '', box, w.t('overlays'));
  // A place to paste into: the web view hands a paste only to an editable
  // element that has the keyboard.
  const target = el('div', 'nle-reels-paste', box, w.t('pasteHint'));
  target.id = 'nle-reels-paste';
  target.contentEditable = 'true';
  target.tabIndex = 0;
  target.setAttribute('role', 'textbox');
  target.setAttribute('aria-label', w.t('pasteHint'));
  target.addEventListener('beforeinput', (event) => event.preventDefault());
  const fps = fpsOf(open.project.working);
  const row = el('div', 'nle-reels-row', box);
  const at = el('input', 'nle-reels-input nle-reels-narrow', row);
  at.id = 'nle-reels-picture-at';
  at.value = timecode(chosen.atUs, fps);
  at.setAttribute('aria-label', w.t('imageAt'));
  at.addEventListener('change', () => {
    const us = parseTimecode(at.value, fps);
    if (us === null) w.say(w.t('badRange'));
    else chosen.atUs = us;
  });
  const sound = el('select', 'nle-reels-input', row);
  sound.id = 'nle-reels-picture-sound';
  sound.setAttribute('aria-label', w.t('imageSound'));
  el('option', '', sound, w.t('noSound')).value = '';
  for (const s of IMAGE_SOUNDS) el('option', '', sound, w.t(SOUND_WORDS[s])).value = s;
  sound.value = chosen.sound;
  sound.addEventListener('change', () => (chosen.sound = sound.value));
  // A picture from a file: read through the address the program gives the
  // chosen file, then stored in the package as a pasted one is.
  button('', w.t('addPicture'), row, () =>
    void w.attempt(async () => {
      const chosen = (await w.agent.invoke('nle_choose_media_paths', {})) as { resourceUrl?: unknown }[];
      const url = Array.isArray(chosen) ? chosen[0]?.resourceUrl : undefined;
      if (typeof url !== 'string') return;
      const response = await fetch(url);
      if (!response.ok) throw new Error(String(response.status));
      await pastePicture(w, new Uint8Array(await response.arrayBuffer()));
    }),
  ).id = 'nle-reels-add-picture';
  const bleeps = el('div', 'nle-reels-row', box);
  const signal = el('select', 'nle-reels-input', bleeps);
  signal.setAttribute('aria-label', w.t('bleepSignal'));
  for (const s of BLEEP_SIGNALS) el('option', '', signal, s ? w.t(SIGNAL_WORDS[s]) : w.t('tone')).value = s;
  signal.value = chosen.signal;
  signal.addEventListener('change', () => (chosen.signal = signal.value));
  const bleep = button('', w.t('bleep'), bleeps, () => void w.attempt(() => bleepWord(w)));
  bleep.disabled = !picked.tokenId;
  button('', w.t('enhance'), box, () => void w.attempt(() => enhance(w))).id = 'nle-reels-enhance';
}
