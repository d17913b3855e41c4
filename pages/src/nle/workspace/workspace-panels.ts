// The editor workspace's panels as the workspace builds them once: the bar,
// the media bin, the preview, the side panel with its tabs and the timeline.
// Each returns the parts the workspace keeps; what a control does is the
// workspace's own method.
import { frameRateOf, frameToUs, usToFrame, type Obj } from '../document/document';
import { button, el, tip, tipWhenCut } from '../dom';
import { effectText, type EffectTextKey } from '../effects/effects-texts';
import { withPersonMatte } from '../effects/effects-edit';
import { hasCommand } from '../export/export';
import { clickSoundPlan, resourceTelemetry } from '../export/click-sounds';
import { ExportDialog } from '../export/export-dialog';
import { PreviewHandles } from '../preview/preview-handles';
import { VideoSources } from '../preview/video-source';
import { CaptionModels, captionsAt } from '../captions/caption-models';
import { TrackingPanel } from '../tracking/tracking-panel';
import { trackingText } from '../tracking/tracking-texts';
import { newClipOf, placeSound, SoundLibrary } from '../media/sound-library';
import { missingAssets, missingSentence } from '../media/missing-media';
import { rippleDeleteClips } from '../timeline/ripple';
import { addTextOverlay } from '../timeline/overlays';
import { invokeRaw } from '../../bridge';
import type { Invoke } from '../document/session';
import { projectName, text, type Language, type TextKey } from '../texts';
import { RefusalLine } from '../refusal';
import type { WorkspaceHost } from './workspace-host';
import * as mediaMethods from './workspace-media';
import type { MediaHost } from './workspace-media';
import type { MediaBin } from './panel-states';

// What the bar uses of the workspace.
type BarHost = Pick<WorkspaceHost, 'language' | 'offline' | 'readCues' | 'resources' | 'root' | 'run' | 'session' | 'words'>;

// What the media bin's panel uses of the workspace (placing a sound
// reveals its clip as the bin's own work does).
type BinPanelHost = Pick<
  WorkspaceHost,
  'consolidate' | 'edit' | 'importMedia' | 'playheadUs' | 'resources' | 'root' | 'session' | 'words'
> & MediaHost;

// What the preview's panel uses of the workspace.
type PreviewPanelHost = Pick<
  WorkspaceHost,
  'act' | 'placeText' | 'root' | 'savePreviewReport' | 'stageResized' | 'words'
>;

// What the side panel (inspector, captions, tracking) uses of the workspace.
type SidePanelHost = Pick<
  WorkspaceHost,
  'addCaption' | 'admit' | 'canvas' | 'edit' | 'frames' | 'importCaptions' | 'playheadUs' | 'resources' | 'root' | 'seek'
  | 'selected' | 'session' | 'words'
>;

// What the timeline's panel uses of the workspace.
type TimelinePanelHost = Pick<
  WorkspaceHost,
  'act' | 'edit' | 'language' | 'playheadUs' | 'render' | 'root' | 'scrubFrom' | 'selected' | 'snapping' | 'words'
>;

// Each word a panel shows is said through the workspace's record, so a
// change of the interface language can say it again where it stands.
const texts = (ws: Pick<WorkspaceHost, 'words'>, language: Language) => (key: TextKey, n?: string | number) =>
  ws.words.say((l) => text(key, l, n), language);
const effectWords = (ws: Pick<WorkspaceHost, 'words'>, language: Language) => (key: EffectTextKey) =>
  ws.words.say((l) => effectText(key, l), language);

export function barPanel(ws: BarHost, invoke: Invoke, language: Language, goHome: () => void, close: () => void) {
  const t = texts(ws, language);
  const session = ws.session;
  const bar = el('header', 'nle-bar', ws.root);
  button('nle-home', '⌂', bar, () => goHome(), t('home'));
  button('nle-close', '✕', bar, () => close(), t('closeTitle'));
  tipWhenCut(el('h1', 'nle-title', bar, ws.words.say((l) => projectName(session.doc.name, l), language)));
  // The status and its Details take the bar's room left over by its
  // buttons, and no more: a long sentence is cut off on its one line
  // (whole in its tip), so the bar and the preview under it keep their
  // size whatever it says.
  const statusLine = el('div', 'nle-status-line', bar);
  const status = el('span', 'nle-status', statusLine);
  status.id = 'nle-status';
  status.setAttribute('role', 'status');
  tipWhenCut(status);
  const refusalLine = new RefusalLine(statusLine, () => ws.language);
  const undoButton = button('', '↶', bar, () => void ws.run('undo'), t('undo'));
  const redoButton = button('', '↷', bar, () => void ws.run('redo'), t('redo'));
  button('', t('save'), bar, () => void ws.run('save'));
  const dialog = new ExportDialog(ws.root, invoke, language, () => ws.session.doc, (path) => ws.readCues(path), () =>
    missingSentence(missingAssets(ws.session.doc, (a) => ws.offline(a)), ws.language), (doc) => clickSoundPlan(doc, resourceTelemetry(ws.resources, doc)));
  const exportButton = button('nle-primary', t('export'), bar, () => dialog.open(), t('exportUnavailable'));
  exportButton.disabled = true;
  // Export is offered only where the program has its commands.
  void Promise.all([hasCommand(invoke, 'nle_start_export'), hasCommand(invoke, 'nle_choose_export_path')]).then((found) => {
    exportButton.disabled = !found.every(Boolean);
    tip(exportButton, exportButton.disabled ? t('exportUnavailable') : '');
    exportButton.setAttribute('aria-label', exportButton.disabled ? t('exportUnavailable') : t('export'));
  });
  return { status, refusalLine, undoButton, redoButton, exportDialog: dialog };
}

export function binPanel(ws: BinPanelHost, invoke: Invoke, language: Language) {
  const t = texts(ws, language);
  const session = ws.session;
  const binPanel = el('section', 'nle-panel nle-bin-panel', ws.root);
  const binHead = el('div', 'nle-panel-head', binPanel);
  el('h2', '', binHead, t('media'));
  button('', t('importMedia'), binHead, () => void ws.importMedia());
  const bin = el('ul', 'nle-bin', binPanel);
  const binFoot = el('div', 'nle-bin-foot', binPanel);
  const consolidateAll = button('', t('consolidateProject'), binFoot, () => void ws.consolidate(null));
  const consolidateProgress = el('progress', 'nle-progress', binFoot);
  consolidateProgress.hidden = true;
  // A private recovery package is no project folder to gather media into.
  binFoot.hidden = session.privateRecovery;
  const soundLibrary = new SoundLibrary(binPanel, invoke, language, {
    projectPath: () => (session.privateRecovery ? null : session.projectPath),
    playheadUs: () => ws.playheadUs,
    place: async (sound) => {
      ws.resources.set(sound.path, sound.resourceUrl);
      let placed: string | null = null;
      await ws.edit('sound', (doc) => {
        const next = placeSound(doc, sound.probe, ws.playheadUs, Math.random, sound.name);
        placed = newClipOf(doc, next);
        return next;
      });
      mediaMethods.revealClip.call(ws, placed);
    },
  });
  const mediaBin: MediaBin = { list: bin, consolidateAll, progress: consolidateProgress, consolidating: false };
  return { mediaBin, soundLibrary };
}

export function previewPanel(ws: PreviewPanelHost, language: Language) {
  const t = texts(ws, language);
  const view = el('section', 'nle-panel nle-preview-panel', ws.root);
  el('h2', 'nle-visually-hidden', view, t('preview'));
  const stage = el('div', 'nle-stage', view);
  const canvas = el('canvas', 'nle-canvas', stage);
  canvas.setAttribute('aria-label', t('preview'));
  const simplifiedMark = el('span', 'nle-preview-mark', stage);
  simplifiedMark.id = 'nle-preview-mark';
  simplifiedMark.setAttribute('role', 'status');
  simplifiedMark.hidden = true;
  const videos = new VideoSources(el('div', 'nle-video-sources', stage));
  // A click on the picture places the selected text overlay there.
  canvas.addEventListener('mousedown', (e) => ws.placeText(e));
  const handles = new PreviewHandles(stage, canvas);
  // A new size of the stage is followed at once, not at the next seek.
  new ResizeObserver(() => ws.stageResized()).observe(stage);
  const transport = el('div', 'nle-transport', view);
  const playButton = button('', '▶', transport, () => ws.act('playPause'), t('play'));
  const clock = el('span', 'nle-clock', transport);
  clock.id = 'nle-clock';
  tip(clock, t('clockMeaning'));
  button('nle-small', t('previewReport'), transport, () => void ws.savePreviewReport(), t('previewReportTitle'));
  return { canvas, simplifiedMark, videos, handles, playButton, clock };
}

// A button of the captions tab offered only where the program has its command.
function captionButton(ws: Pick<WorkspaceHost, 'words'>, parent: HTMLElement, invoke: Invoke, language: Language, label: TextKey, command: 'nle_import_captions' | 'nle_store_captions', run: () => void) {
  const t = texts(ws, language);
  const b = button('', t(label), parent, run, t('captionsUnavailable'));
  b.disabled = true;
  void hasCommand(invoke, command).then((found) => {
    b.disabled = !found;
    tip(b, found ? '' : t('captionsUnavailable'));
    b.setAttribute('aria-label', found ? t(label) : t('captionsUnavailable'));
  });
}

export function sidePanel(ws: SidePanelHost, invoke: Invoke, language: Language) {
  const t = texts(ws, language);
  const e = effectWords(ws, language);
  const session = ws.session;
  const side = el('section', 'nle-panel nle-side-panel', ws.root);
  const tabs = el('div', 'nle-tabs', side);
  tabs.setAttribute('role', 'tablist');
  const inspector = el('div', 'nle-inspector', side);
  const captions = el('div', 'nle-captions', side);
  captions.hidden = true;
  captionButton(ws, captions, invoke, language, 'importCaptions', 'nle_import_captions', () => void ws.importCaptions());
  captionButton(ws, captions, invoke, language, 'addCaption', 'nle_store_captions', () => ws.addCaption());
  const cueList = el('ol', 'nle-cues', captions);
  const captionModels = new CaptionModels(captions, invoke, language, {
    projectPath: () => (session.privateRecovery ? null : session.projectPath),
    doc: () => ws.session.doc,
    selectedClip: () => ws.selected,
    adopt: (adopted, atUs) => {
      if (adopted.resourceUrl) ws.resources.set(adopted.path, adopted.resourceUrl);
      return ws.edit('captions', (doc) => captionsAt(doc, adopted, atUs));
    },
  });
  const trackPanel = el('div', 'nle-tracks', side);
  trackPanel.hidden = true;
  const tracking = new TrackingPanel(side, invoke, (c, bytes, headers) => invokeRaw(c, bytes, headers), language, {
    doc: () => ws.session.doc,
    selectedClip: () => ws.selected,
    saved: () => !session.privateRecovery && !!session.projectPath,
    resourceFor: (assetId) => ws.resources.get(String((ws.session.doc.assets[assetId]?.location as Obj | null)?.path ?? '')) ?? null,
    admitMatte: async (matte, clipId) => {
      const [maskId] = await ws.admit([matte], false);
      if (maskId) await ws.edit('effects', (d) => withPersonMatte(d, clipId, maskId));
    },
    picture: () => ws.canvas,
    playheadUs: () => ws.playheadUs,
    seek: (us) => ws.seek(us),
    // The frame the preview shows: the one the playhead stands in.
    layerAt: async (clipId) => {
      const doc = ws.session.doc;
      const rate = frameRateOf(doc);
      const frame = await ws.frames.frame(doc, frameToUs(usToFrame(ws.playheadUs, rate), rate));
      return frame.layers.find((l) => l.clipId === clipId && l.trackKind === 'video') ?? null;
    },
  });
  const panels = [inspector, captions, trackPanel, tracking.root];
  const tab = (label: string, panel: HTMLElement) => {
    const b = button('nle-tab', label, tabs, () => {
      for (const p of panels) p.hidden = p !== panel;
      for (const x of tabs.children) x.setAttribute('aria-selected', String(x === b));
    });
    b.setAttribute('role', 'tab');
    return b;
  };
  tab(t('inspector'), inspector).setAttribute('aria-selected', 'true');
  tab(t('captions'), captions);
  tab(e('tracks'), trackPanel);
  const trackingTab = tab(ws.words.say((l) => trackingText('tab', l), language), tracking.root);
  trackingTab.addEventListener('click', () => void tracking.open());
  return { inspector, cueList, captionModels, trackPanel, tracking };
}

export function timelinePanel(ws: TimelinePanelHost, language: Language) {
  const t = texts(ws, language);
  const e = effectWords(ws, language);
  const timeline = el('section', 'nle-panel nle-timeline-panel', ws.root);
  const tools = el('div', 'nle-timeline-tools', timeline);
  el('h2', 'nle-visually-hidden', tools, t('timeline'));
  button('', '−', tools, () => ws.act('zoomOut'), t('zoomOut'));
  button('', '+', tools, () => ws.act('zoomIn'), t('zoomIn'));
  const snapButton = button('', t('snapping'), tools, () => {
    ws.snapping = !ws.snapping;
    ws.render();
  });
  button('', t('split'), tools, () => ws.act('split'));
  button('', t('delete'), tools, () => ws.act('delete'));
  button('', e('rippleDelete'), tools, () => {
    const id = ws.selected;
    if (id) void ws.edit('timeline', (d) => rippleDeleteClips(d, [id]));
  }, e('rippleDeleteTitle'));
  button('', e('addText'), tools, () => {
    const at = ws.playheadUs;
    void ws.edit('timeline', (d) => addTextOverlay(d, at, effectText('newText', ws.language)));
  }, e('addTextTitle'));
  const rangeLabel = el('span', 'nle-range', tools);
  const scroller = el('div', 'nle-scroller', timeline);
  const ruler = el('div', 'nle-ruler', scroller);
  const lanes = el('div', 'nle-lanes', scroller);
  const playheadLine = el('div', 'nle-playhead', scroller);
  playheadLine.setAttribute('aria-hidden', 'true');
  ruler.addEventListener('mousedown', (e) => ws.scrubFrom(e));
  tip(ruler, t('timecodeMeaning'));
  // A press on the timeline's empty space below the tracks lets go of the clip.
  scroller.addEventListener('mousedown', (e) => {
    if (e.target !== lanes && e.target !== scroller) return;
    ws.selected = null;
    ws.render();
  });
  return { snapButton, rangeLabel, scroller, ruler, lanes, playheadLine };
}
