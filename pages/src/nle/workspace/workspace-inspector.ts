// The editor workspace's inspector: the selected clip's settings, effects,
// motion pictures and the preview's handles.
import { findClip, setClipFields, type ClipRecord, type NleDocument, type Obj } from '../document/document';
import { button, el } from '../dom';
import { effectText } from '../effects/effects-texts';
import { keyScale, scaleAt, scaleKeyTimes, unkeyScale } from '../effects/transform-keys';
import { clipFields } from '../inspector/clip-fields';
import { renderClipSettings } from '../inspector/inspector-clip';
import { renderMotionImages } from '../motion/motion-image';
import { fontText } from '../inspector/app-fonts';
import { textOverlayOf } from '../timeline/overlays';
import { text, type TextKey } from '../texts';
import { shownNameOr } from '../document/shown-names';
import { refusal } from '../refusal';
import type { WorkspaceHost } from './workspace-host';

// What the inspector's work uses of the workspace.
export type InspectorHost = Pick<
  WorkspaceHost,
  'admitMaster' | 'appFonts' | 'drawInspector' | 'edit' | 'effectsPanel' | 'fps' | 'handles' | 'inspector' | 'invoke'
  | 'language' | 'motionInspector' | 'playheadUs' | 'render' | 'renderEffects' | 'renderInspector' | 'resources'
  | 'seek' | 'selected' | 'session' | 'setStatus' | 'syncInspector' | 'tell'
>;

export function renderInspector(this: InspectorHost, doc: NleDocument): void {
  // Drawn anew after every edit: the panel stays scrolled where it was,
  // so the control a person just used stays under the pointer.
  const scrolled = [this.inspector, this.inspector.parentElement].map((n) => [n, n?.scrollTop ?? 0] as const);
  this.drawInspector(doc);
  for (const [n, top] of scrolled) if (n) n.scrollTop = top;
}

// The clip's Scale with its key button: keyed, the field shows the value
// at the playhead and a typed value keys it there.
function scaleField(
  host: InspectorHost, clip: Obj, stored: number, field: (value: number, commit?: (v: number) => void) => HTMLElement,
): ((playheadUs: number) => void) | null {
  const id = String(clip.id);
  const local = () => {
    const now = findClip(host.session.doc, id)?.clip ?? clip;
    const start = typeof now.timelineStartUs === 'number' ? now.timelineStartUs : 0;
    const length = typeof now.durationUs === 'number' ? now.durationUs : 0;
    return Math.max(0, Math.min(length, Math.round(host.playheadUs - start)));
  };
  const keyed = scaleKeyTimes(clip).length > 0;
  const row = field(scaleAt(clip, local(), stored), keyed ? (v) => void host.edit('inspector', (d) => keyScale(d, id, local(), v)) : undefined);
  row.classList.add('nle-keyable');
  const here = scaleKeyTimes(clip).includes(local());
  const name = text('scale', host.language);
  const toggle = button(`nle-small nle-key-toggle${here ? ' nle-keyed' : ''}`, '◆', row, () => {
    const at = local();
    const now = findClip(host.session.doc, id)?.clip ?? clip;
    void host.edit('inspector', (d) =>
      scaleKeyTimes(now).includes(at) ? unkeyScale(d, id, at) : keyScale(d, id, at, scaleAt(now, at, stored)),
    );
  }, effectText(here ? 'keyframeRemove' : 'keyframeAdd', host.language, name));
  if (!keyed) return null;
  // Keyed, the field reads the curve at the playhead wherever it moves.
  const input = row.querySelector('input') as HTMLInputElement;
  return () => {
    const at = local();
    if (document.activeElement !== input) input.value = String(Math.round(scaleAt(clip, at, stored) * 1000) / 1000);
    toggle.classList.toggle('nle-keyed', scaleKeyTimes(clip).includes(at));
  };
}

export function drawInspector(this: InspectorHost, doc: NleDocument): void {
  this.inspector.replaceChildren();
  this.effectsPanel.followClip([]);
  const found = this.selected ? findClip(doc, this.selected) : undefined;
  if (!found) {
    el('p', 'nle-muted', this.inspector, text('noSelection', this.language));
    return;
  }
  const clip = found.clip;
  el('h3', '', this.inspector, shownNameOr(clip.name, this.session.doc.assets[clip.assetId]?.kind, this.language));
  // A motion graphic's pictures first: what a user came to change in it.
  renderMotionImages(this.inspector, {
    doc, assetId: String(clip.assetId), invoke: this.invoke, language: this.language, projectPath: this.session.projectPath,
    edit: (apply) => void this.edit('inspector', apply),
    tell: (message, failed) => (failed ? this.setStatus('editFailed', message) : this.tell(message)),
    admit: (master) => this.admitMaster(master),
  });
  const form = el('div', 'nle-fields', this.inspector);
  const transform = (clip.transform ?? {}) as Obj;
  const audio = (clip.audio ?? {}) as Obj;
  const id = clip.id;
  const field = (
    key: TextKey, value: number, step: number, min: number | null, max: number | null, fields: (v: number) => Obj,
    commit?: (v: number) => void,
  ) => {
    const label = el('label', 'nle-field', form);
    el('span', '', label, text(key, this.language));
    const input = el('input', '', label);
    input.type = 'number';
    input.step = String(step);
    if (min !== null) input.min = String(min);
    if (max !== null) input.max = String(max);
    input.value = String(Math.round(value * 1000) / 1000);
    // One undo step per committed value, not per keystroke.
    input.addEventListener('change', () => {
      const v = Number(input.value);
      if (!Number.isFinite(v) || (min !== null && v < min) || (max !== null && v > max)) {
        input.value = String(value);
        return;
      }
      if (commit) commit(v);
      else void this.edit('inspector', (d) => setClipFields(d, id, fields(v)));
    });
    return label;
  };
  const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  if (found.track.kind !== 'audio') {
    field('opacity', num(clip.opacity, 1), 0.05, 0, 1, (v) => ({ opacity: v }));
    field('positionX', num(transform.positionX, 0), 1, null, null, (v) => ({ transform: { positionX: v } }));
    field('positionY', num(transform.positionY, 0), 1, null, null, (v) => ({ transform: { positionY: v } }));
    const follow = scaleField(this, clip, num(transform.scaleX, 1), (value, commit) =>
      field('scale', value, 0.05, 0.01, 20, (v) => ({ transform: { scaleX: v, scaleY: v } }), commit),
    );
    this.effectsPanel.followClip(follow ? [follow] : []);
    field('rotation', num(transform.rotation, 0), 1, -360, 360, (v) => ({ transform: { rotation: v } }));
  }
  const has = clipFields(doc, clip, found.track.kind);
  if (has.sound) {
    field('gain', num(audio.gainDb, 0), 0.5, -60, 24, (v) => ({ audio: { gainDb: v } }));
    const mute = el('label', 'nle-field nle-check', form);
    const box = el('input', '', mute);
    box.type = 'checkbox';
    box.checked = audio.muted === true;
    el('span', '', mute, text('muted', this.language));
    box.addEventListener('change', () => void this.edit('inspector', (d) => setClipFields(d, id, { audio: { muted: box.checked } })));
  }
  renderClipSettings(this.inspector, {
    doc,
    clip,
    has,
    sound: found.track.kind === 'audio',
    language: this.language,
    edit: (apply, refusal) => this.edit('inspector', apply, refusal),
  });
  this.motionInspector.render(this.inspector, {
    doc, clip, invoke: this.invoke, language: this.language, projectPath: this.session.projectPath,
    edit: (apply) => void this.edit('inspector', apply),
    tell: (message, failed) => (failed ? this.setStatus('editFailed', message) : this.tell(message)),
    admit: (master) => this.admitMaster(master),
  });
  if (found.track.kind !== 'audio') this.renderEffects(clip);
  this.syncInspector.render(this.inspector, {
    doc, clip, invoke: this.invoke, language: this.language, projectPath: this.session.projectPath,
    edit: (apply, refusal) => this.edit('inspector', apply, refusal),
    tell: (message, failed) => (failed ? this.setStatus('panelFailed', message) : this.tell(message)),
    redraw: () => this.renderInspector(this.session.doc),
  });
}

// The selected picture's placement handles; a text overlay is placed by
// a click on the picture instead, and a sound has none.
export function showHandles(this: InspectorHost, doc: NleDocument): void {
  const found = this.selected ? findClip(doc, this.selected) : undefined;
  const placeable = found && found.track.kind !== 'audio' && !textOverlayOf(found.clip) ? found.clip : null;
  this.handles.show({ doc, clip: placeable, language: this.language, playheadUs: this.playheadUs, edit: (apply) => void this.edit('inspector', apply) });
}

// A motion master the window had no address for: without one its asset
// reads as offline and the preview cannot draw it.
export function admitMaster(this: InspectorHost, master: { path: string; resourceUrl: string }): void {
  if (this.resources.get(master.path) === master.resourceUrl) return;
  this.resources.set(master.path, master.resourceUrl);
  this.render();
}

export function renderEffects(this: InspectorHost, clip: ClipRecord): void {
  const active = document.activeElement as HTMLElement | null;
  const focusKey = active && this.inspector.contains(active) ? active.dataset.focusKey : undefined;
  this.effectsPanel.render(this.inspector, {
    doc: this.session.doc,
    clipId: clip.id,
    clipStartUs: clip.timelineStartUs,
    durationUs: clip.durationUs,
    playhead: () => this.playheadUs,
    fps: this.fps(),
    language: this.language,
    edit: (apply) => void this.edit('inspector', apply),
    seek: (us) => this.seek(us),
    refuse: (message) => this.setStatus('editFailed', message),
    fonts: {
      list: () => this.appFonts.fonts(),
      pick: () => this.appFonts.pick((message) => this.setStatus('editFailed', message)),
      importLabel: fontText('importFont', this.language),
      importTitle: fontText('importFontTitle', this.language),
    },
  });
  // The control that had the keyboard keeps it in the new inspector.
  if (focusKey) (this.inspector.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`) as HTMLElement | null)?.focus();
}
