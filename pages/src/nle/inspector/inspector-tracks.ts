// The side panel's track list: each track of the sequence with its mute,
// solo, lock and visibility switches and a remove button, and buttons that
// add a video, overlay or audio track; below them, the switch that puts a
// click sound at every click of the recordings into the export.
import { sequenceTracks, type NleDocument } from '../document/document';
import { button, el } from '../dom';
import { effectText, nameText } from '../effects/effects-texts';
import { addTrack, removeTrack, setTrackFlag, TRACK_FLAGS, TRACK_KINDS } from '../timeline/tracks';
import type { Language } from '../texts';
import { shownName } from '../document/shown-names';
import { clickSoundsOn, setClickSounds } from '../export/click-sounds';

const CLICK_SOUNDS = { ru: 'Звук щелчков при экспорте', uk: 'Звук клацань під час експорту', en: 'Click sounds in the export' } as const;
const CLICK_SOUNDS_TIP = {
  ru: 'Щелчок в каждый момент нажатия мыши в записи',
  uk: 'Клацання в кожну мить натискання миші в записі',
  en: 'A click at every mouse press of the recording',
} as const;

export interface TracksContext {
  doc: NleDocument;
  language: Language;
  edit(apply: (doc: NleDocument) => NleDocument, refusal?: string): void;
}

export function renderTracks(parent: HTMLElement, ctx: TracksContext): void {
  const active = document.activeElement as HTMLElement | null;
  const focusKey = active && parent.contains(active) ? active.dataset.focusKey : undefined;
  parent.replaceChildren();
  const adders = el('div', 'nle-effect-add', parent);
  for (const kind of TRACK_KINDS)
    button('nle-small', `+ ${nameText(kind, ctx.language)}`, adders, () => ctx.edit((d) => addTrack(d, kind)),
      effectText('addTrack', ctx.language, nameText(kind, ctx.language))).dataset.focusKey = `add:${kind}`;
  const list = el('ul', 'nle-track-list', parent);
  for (const track of sequenceTracks(ctx.doc)) {
    const li = el('li', 'nle-track-row', list);
    li.dataset.trackId = track.id;
    el('span', 'nle-effect-name', li, shownName(track.name, ctx.language));
    for (const flag of TRACK_FLAGS) {
      const label = el('label', 'nle-check nle-track-flag', li);
      const box = el('input', '', label);
      box.type = 'checkbox';
      box.checked = track[flag] === true;
      box.dataset.focusKey = `${track.id}:${flag}`;
      el('span', '', label, nameText(flag, ctx.language));
      box.addEventListener('change', () => ctx.edit((d) => setTrackFlag(d, track.id, flag, box.checked)));
    }
    button('nle-small', '×', li, () => ctx.edit((d) => removeTrack(d, track.id), effectText('lastTrack', ctx.language)),
      effectText('removeTrack', ctx.language, shownName(track.name, ctx.language))).dataset.focusKey = `${track.id}:remove`;
  }
  const clicks = el('label', 'nle-check nle-click-sounds', parent);
  clicks.title = CLICK_SOUNDS_TIP[ctx.language];
  const box = el('input', '', clicks);
  box.type = 'checkbox';
  box.checked = clickSoundsOn(ctx.doc);
  box.dataset.focusKey = 'click-sounds';
  el('span', '', clicks, CLICK_SOUNDS[ctx.language]);
  box.addEventListener('change', () => ctx.edit((d) => setClickSounds(d, box.checked)));
  if (focusKey) (parent.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`) as HTMLElement | null)?.focus();
}
