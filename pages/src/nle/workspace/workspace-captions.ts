// The editor workspace's captions panel: caption documents read, changed
// and stored, the cue list, and text placed on the picture.
import { findClip, type NleDocument, type Obj } from '../document/document';
import { button, el, parseTimecode, timecode } from '../dom';
import {
  addCaptions, addCue, captionClips, changeCue, cueProblem, cuesOf, dropCaptionAsset, NEW_CUE_US, removeCue,
  replaceCaptionDocument, withCues, type AdoptedCaptions, type Cue,
} from '../captions/captions';
import { textOverlayOf } from '../timeline/overlays';
import { setEffectParameters } from '../effects/effects-edit';
import { shippedCaptionFonts } from '../captions/caption-fonts';
import { captionPainter } from '../captions/caption-extended-painter';
import { editorCaptionRasters, type OutputSize } from '../export/export-captions';
import { wholeCueFrameUs } from '../captions/new-cue-frame';
import { withTranscriptTimes } from '../captions/caption-transcript-times';
import { text, type TextKey } from '../texts';
import type { WorkspaceHost } from './workspace-host';
import { replyOf } from '../jobs/job-reply';

// What the captions panel's work uses of the workspace.
export type CaptionsHost = Pick<
  WorkspaceHost,
  'canvas' | 'captionPanel' | 'changeCues' | 'cueList' | 'cueRefused' | 'cuesAt' | 'edit'
  | 'fps' | 'invoke' | 'isPlaying' | 'language' | 'playheadUs' | 'queueCues' | 'readCues' | 'refuse'
  | 'renderCaptions' | 'resources' | 'seek' | 'selected' | 'session' | 'setStatus' | 'showAddedCue' | 'storeCues'
>;

export async function importCaptions(this: CaptionsHost): Promise<void> {
  let adopted: AdoptedCaptions | null;
  try {
    adopted = (await this.invoke('nle_import_captions', { projectPath: this.session.projectPath, sourcePath: null })) as AdoptedCaptions | null;
  } catch (error) {
    this.refuse('import', error);
    return;
  }
  if (!adopted) return;
  if (adopted.resourceUrl) this.resources.set(adopted.path, adopted.resourceUrl);
  await this.edit('captions', (doc) => addCaptions(doc, adopted));
}

// The caption pictures an export through the program's compositor
// carries, painted as the export dialog paints them.
export function exportCaptions(this: CaptionsHost, doc: NleDocument, size: OutputSize): Promise<Obj[] | null> {
  return editorCaptionRasters(doc, size, (path) => this.readCues(path), captionPainter, shippedCaptionFonts(this.invoke));
}

// The cues of a caption document for the painted captions, timed by its
// transcript where they have no timings of their own; null when it
// cannot be read.
export function readCues(this: CaptionsHost, path: string): Promise<Cue[] | null> {
  return this.cuesAt(path).then((found) => (found.document === null ? null : withTranscriptTimes(found.cues, found.document)));
}

export function cuesAt(this: CaptionsHost, path: string): Promise<{ document: unknown; cues: Cue[] }> {
  const url = this.resources.get(path);
  if (!url) return Promise.resolve({ document: null, cues: [] });
  let found = this.captionPanel.documents.get(url);
  if (!found) {
    found = fetch(url)
      .then((r) => (r.ok ? r.json() : null))
      .then(
        (document: unknown) => ({ document, cues: cuesOf(document) }),
        () => ({ document: null, cues: [] }),
      );
    this.captionPanel.documents.set(url, found);
  }
  return found;
}

// Edited cues are saved one after another: each is written by the program
// as a new caption document, then the montage points its caption asset at
// it in one undoable edit (undo points it back at the document before).
export function changeCues(this: CaptionsHost, assetId: string, change: (cues: Cue[]) => Cue[]): void {
  this.queueCues(async () => {
    const projectPath = this.session.projectPath;
    const asset = this.session.doc.assets[assetId];
    const path = (asset?.location as Obj | undefined)?.path;
    if (!asset || typeof path !== 'string') return;
    if (!projectPath || this.session.privateRecovery) return this.cueRefused('captionsNeedSave');
    const loaded = await this.cuesAt(path);
    const cues = change(loaded.cues);
    if (cues.length === 0) return this.edit('captions', (d) => dropCaptionAsset(d, assetId));
    const problem = cues.map(cueProblem).find((p) => p !== null);
    if (problem) return this.cueRefused(problem);
    const data = withCues(loaded.document, cues);
    const adopted = await this.storeCues(projectPath, data, cues);
    if (adopted) await this.edit('captions', (d) => replaceCaptionDocument(d, assetId, adopted));
  });
}

// One failed step leaves the queue running for the next.
export function queueCues(this: CaptionsHost, step: () => Promise<void>): void {
  this.captionPanel.saving = this.captionPanel.saving.then(step).catch((error) => this.refuse('edit', error));
}

// A refused change: the status says why and the list shows the cues as they are.
export function cueRefused(this: CaptionsHost, key: TextKey): void {
  this.setStatus(key);
  this.captionPanel.signature = '';
  this.renderCaptions(this.session.doc);
}

export async function storeCues(this: CaptionsHost, projectPath: string, data: Record<string, unknown>, cues: Cue[]): Promise<AdoptedCaptions | null> {
  try {
    const adopted = replyOf<AdoptedCaptions>(await this.invoke('nle_store_captions', { projectPath, data }), 'captions', ['path']);
    if (adopted.resourceUrl) {
      this.resources.set(adopted.path, adopted.resourceUrl);
      this.captionPanel.documents.set(adopted.resourceUrl, Promise.resolve({ document: data, cues }));
    }
    return adopted;
  } catch (error) {
    this.refuse('edit', error);
    this.captionPanel.signature = '';
    this.renderCaptions(this.session.doc);
    return null;
  }
}

// A new cue at the playhead, two seconds long, in the caption document
// under the playhead (or the first one); a montage without captions gets
// a caption track playing a new document.
export function addCaption(this: CaptionsHost): void {
  const doc = this.session.doc;
  const at = this.playheadUs;
  const clips = captionClips(doc);
  const found = clips.find(({ clip }) => at >= clip.timelineStartUs && at < clip.timelineStartUs + clip.durationUs) ?? clips[0];
  const label = text('newCue', this.language);
  if (found) {
    const { clip } = found;
    const source = clip.sourceStartUs + (at - clip.timelineStartUs) * (clip.speed || 1);
    this.changeCues(clip.assetId, (cues) => {
      const next = addCue(cues, source, label);
      this.captionPanel.focus = next.find((c) => !cues.includes(c))?.id ?? null;
      return next;
    });
    this.showAddedCue(at);
    return;
  }
  this.queueCues(async () => {
    const projectPath = this.session.projectPath;
    // A montage not yet saved lives in a private package the program
    // approves no media for, so it has nowhere to write captions.
    if (!projectPath || this.session.privateRecovery) return this.cueRefused('captionsNeedSave');
    const cues = addCue([], at, label);
    this.captionPanel.focus = cues[0].id;
    const adopted = await this.storeCues(projectPath, withCues({}, cues), cues);
    if (adopted) await this.edit('captions', (d) => addCaptions(d, adopted));
  });
  this.showAddedCue(at);
}

// Once the cue added at `at` is in the document, a paused preview steps
// on to the frame where it has finished entering, or it shows nothing.
// A refused addition leaves the document, and the playhead, as they were.
export function showAddedCue(this: CaptionsHost, at: number): void {
  const before = this.session.doc.revision;
  this.queueCues(async () => {
    if (this.session.doc.revision === before || this.isPlaying() || this.playheadUs !== at) return;
    const shown = wholeCueFrameUs(this.session.doc, at, at + NEW_CUE_US);
    if (shown !== at) this.seek(shown);
  });
}

// The cues of the montage's caption documents, each editable: its start,
// end and text, and a button that deletes it. The list is built again only
// when what it shows changed, so that a field being typed in stays.
export function renderCaptions(this: CaptionsHost, doc: NleDocument): void {
  const clips = captionClips(doc);
  const signature = JSON.stringify([
    this.language,
    clips.map(({ clip, path }) => [clip.id, clip.timelineStartUs, clip.durationUs, clip.sourceStartUs, clip.sourceDurationUs, clip.speed, path, this.resources.get(path) ?? null]),
  ]);
  if (signature === this.captionPanel.signature) return;
  this.captionPanel.signature = signature;
  const list = this.cueList;
  const fps = this.fps();
  const t = (key: TextKey) => text(key, this.language);
  void Promise.all(clips.map(({ clip, path }) => this.cuesAt(path).then(({ cues }) => ({ clip, cues })))).then((found) => {
    if (this.captionPanel.signature !== signature) return;
    // The field that had the keyboard gets it back in the new list, so that
    // Tab goes on from where it was after a change is saved.
    const active = document.activeElement as HTMLElement | null;
    const row = active && list.contains(active) ? (active.closest('.nle-cue') as HTMLElement | null) : null;
    const refocus = row ? { cueId: row.dataset.cueId, index: [...row.children].indexOf(active!) } : null;
    list.replaceChildren();
    let shown = 0;
    for (const { clip, cues } of found)
      for (const cue of cues) {
        // Where the cue plays on the timeline, if its clip shows it at all.
        const start = clip.timelineStartUs + Math.round((cue.startUs - clip.sourceStartUs) / clip.speed);
        if (cue.endUs <= clip.sourceStartUs || cue.startUs >= clip.sourceStartUs + clip.sourceDurationUs) continue;
        const li = el('li', 'nle-cue', list);
        li.dataset.cueId = cue.id;
        button('nle-link', timecode(Math.max(clip.timelineStartUs, start), fps), li, () => this.seek(Math.max(clip.timelineStartUs, start)));
        const assetId = clip.assetId;
        const time = (key: TextKey, us: number, field: 'startUs' | 'endUs') => {
          // In the timeline's own unit, so one instant reads the same in both.
          const input = el('input', 'nle-cue-time', li);
          input.type = 'text';
          input.inputMode = 'decimal';
          input.value = timecode(us, fps);
          input.setAttribute('aria-label', t(key));
          input.addEventListener('change', () => {
            const value = parseTimecode(input.value, fps);
            this.changeCues(assetId, (all) => changeCue(all, cue.id, { [field]: value ?? -1 }));
          });
        };
        time('cueStart', cue.startUs, 'startUs');
        time('cueEnd', cue.endUs, 'endUs');
        const words = el('textarea', 'nle-cue-text', li);
        words.rows = 1;
        words.value = cue.text;
        words.setAttribute('aria-label', t('cueText'));
        words.addEventListener('change', () => this.changeCues(assetId, (all) => changeCue(all, cue.id, { text: words.value })));
        button('nle-small', '×', li, () => this.changeCues(assetId, (all) => removeCue(all, cue.id)), t('deleteCue'));
        if (this.captionPanel.focus === cue.id) {
          this.captionPanel.focus = null;
          words.focus();
          words.select();
        }
        shown++;
      }
    if (shown === 0) el('li', 'nle-muted', list, t('captionsEmpty'));
    if (refocus && document.activeElement === document.body) {
      for (const li of list.querySelectorAll<HTMLElement>('.nle-cue'))
        if (li.dataset.cueId === refocus.cueId) (li.children[refocus.index] as HTMLElement | undefined)?.focus();
    }
  });
}

export function placeText(this: CaptionsHost, e: MouseEvent): void {
  const found = this.selected ? findClip(this.session.doc, this.selected) : undefined;
  const effect = found ? textOverlayOf(found.clip) : undefined;
  if (!found || !effect || e.button !== 0) return;
  const box = this.canvas.getBoundingClientRect();
  const round = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 1000) / 1000;
  const values = { x: round((e.clientX - box.left) / box.width), y: round((e.clientY - box.top) / box.height) };
  const clipId = found.clip.id;
  void this.edit('inspector', (d) => setEffectParameters(d, clipId, String(effect.id), values));
}
