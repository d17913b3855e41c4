// The editor workspace: media bin, preview, inspector and timeline over one
// editing session. Everything that changes the document goes through
// `session.edit`, `undo` or `redo`; the view only draws what the session holds.
import {
  activeSequence, addAsset, appendAsset, deleteClips, insertAsset, findClip, frameRateOf, frameToUs, linkedIds,
  probeReadable, rippleDeleteRange, sequenceEnd, sequenceTracks, setClipFields, snap, snapPoints, splitAt, trimClip,
  usToFrame, type ClipRecord, type NleDocument, type Obj, type Probe,
} from './document';
import { button, el, parseTimecode, secondsMark, timecode, tip } from './dom';
import {
  addCaptions, addCue, captionClips, changeCue, cueProblem, cuesOf, dropCaptionAsset, NEW_CUE_US, removeCue, replaceCaptionDocument, withCues,
  type AdoptedCaptions, type Cue,
} from './captions';
import { clipFields } from './clip-fields';
import { laneAt, moveClipToTrack } from './track-moves';
import { renderClipSettings } from './inspector-clip';
import { EffectsPanel } from './inspector-effects';
import { effectText } from './effects-texts';
import { keyScale, scaleAt, scaleKeyTimes, unkeyScale } from './transform-keys';
import { renderTracks } from './inspector-tracks';
import { renderMotionImages } from './motion-image';
import { MotionPanel } from './motion-panel';
import { MotionInspector } from './inspector-motion';
import { SyncInspector } from './inspector-sync';
import { AppFonts, fontText } from './app-fonts';
import { motionResource } from './motion-render';
import { leftOutLayers, leftOutText } from './simplified-layers';
import { markKind, markText } from './preview-marks';
import { PreviewHandles } from './preview-handles';
import { respectLocks } from './tracks';
import { rippleDeleteClips } from './ripple';
import { addTextOverlay, textOverlayOf } from './overlays';
import { setEffectParameters, withPersonMatte } from './effects-edit';
import { hasCommand } from './export';
import { ExportDialog } from './export-dialog';
import {
  actionForKey, advance, keyEffect, typedIntoField, type EditorView, type KeyAction,
} from './keys';
import { croppedDraw, FrameCache, intrinsicSize, layerCorners, type EvaluatedFrame } from './preview';
import { EarlyStills, plainSourceTime, StillCanvases, stillUrl, stillWidth } from './stills';
import { PaintGate } from './paint-gate';
import { NativeFrames, type NativeFrame } from './native-frame';
import { FramesAhead, SKIPPED } from './frames-ahead';
import { PreviewCaptions } from './preview-captions';
import { shippedCaptionFonts } from './caption-fonts';
import { captionPainter } from './caption-extended-painter';
import { editorCaptionRasters, type OutputSize } from './export-captions';
import { wholeCueFrameUs } from './new-cue-frame';
import { withTranscriptTimes } from './caption-transcript-times';
import { PaintLog, previewReport, savePreviewReport } from './preview-report';
import { PlaybackFrames, type PlayedFrames } from './preview-frames';
import { PreviewSound } from './preview-sound';
import { playerSeconds, VideoSources } from './video-source';
import { Proxies, type ProxyJob } from './proxies';
import { applyRelink, isOffline, requestRelink } from './relink';
import { consolidateAsset, consolidateProject, externalAssetIds, withOwnedCopies } from './consolidate';
import { CaptionModels, captionsAt } from './caption-models';
import { TrackingPanel, type TrackSummary } from './tracking-panel';
import { trackRequest } from './agent-tracking';
import { trackingText } from './tracking-texts';
import { renderTelemetryLane, type TelemetryLaneContext } from './telemetry-lane';
import { Envelopes } from './envelopes';
import { placeSound, SoundLibrary } from './sound-library';
import { Thumbnails } from './thumbnails';
import { waveformElement } from './waveform';
import { invokeRaw, listen, type Json } from '../bridge';
import { EditSession, type Invoke } from './session';
import { KeptEdits } from './kept-edits';
import { text, type Language, type TextKey } from './texts';
import { kindLabel, shownName, shownNameOr } from './shown-names';
import { sourcePaths, watchSources } from './source-watch';
import { markOffline, missingAssets, missingSentence } from './missing-media';
import { isCancel, refusal, RefusalLine, takeRefusal, type RefusalSituation } from './refusal';
import type { MediaResource } from './media-resource';

const SNAP_PX = 8;
// Simplified playback paints between tries of an exact one.
const TRY_EXACT_EVERY = 30;
// Light frames asked of the program ahead of the playhead while playing.
const LIGHT_FRAMES_AHEAD = 2;
// How long the playhead rests on a scrubbing frame before its exact frame is drawn.
const REFINE_AFTER_REST_MS = 200;

export class Workspace {
  readonly root: HTMLElement;
  private playheadUs = 0;
  private inUs: number | null = null;
  private outUs: number | null = null;
  private selected: string | null = null;
  private zoom = 80;
  private snapping = true;
  private rate = 0;
  private lastTick = 0;
  private ticking = false;
  private readonly frames: FrameCache;
  private readonly resources = new Map<string, string>();
  private readonly images = new Map<string, HTMLImageElement>();
  private readonly videos: VideoSources;
  private readonly stills = new StillCanvases();
  // The captions the export draws, painted once per caption content for
  // the preview's frames.
  private readonly previewCaptions = new PreviewCaptions((path) => this.readCues(path), captionPainter, (family, weight) =>
    shippedCaptionFonts(this.invoke)(family, weight),
  );
  private readonly native = new NativeFrames(
    (command, bytes) => invokeRaw(command, bytes),
    () => this.session.projectPath,
    (doc, width, height) => this.previewCaptions.json(doc, { width, height }),
  );
  // What the preview shows: the exact frame, a scrubbing frame from the
  // proxies waiting for its exact one, or the page's simplified drawing;
  // and the document state, size and time of the exact frame shown.
  private shownFrame: 'exact' | 'light' | 'simplified' = 'simplified';
  private exactShown = '';
  // The exact frame last asked for: until it is shown, the exact picture on
  // screen is of another time or document.
  private exactWanted = '';
  // Paints so far, so a late exact frame never covers a newer one.
  private paintTicket = 0;
  private refineWanted: { doc: NleDocument; at: number; width: number; height: number; ticket: number } | null = null;
  private refining = false;
  private restTimer = 0;
  // Simplified playback paints since the last exact one was tried.
  private simplifiedPaints = 0;
  // Whether playing asks for the light copies' frames: until one is refused.
  private playLight = true;
  // Playing's light frames asked ahead, and the one on screen (its document
  // state and frame), which playing does not ask again at the next display
  // frame.
  private readonly lightAhead = new FramesAhead<NativeFrame>(LIGHT_FRAMES_AHEAD);
  private playedShown = '';
  private readonly earlyStills = new EarlyStills();
  // The last evaluated frame and the document it was evaluated in: its
  // layers say which clips the next paint likely shows and at what width.
  private lastFrame: { key: string; frame: EvaluatedFrame } | null = null;
  private readonly paintLog = new PaintLog();
  private readonly playedFrames = new PlaybackFrames();
  private readonly sound = new PreviewSound((command, bytes) => invokeRaw(command, bytes), (detail) => this.setStatus('previewSoundFailed', detail));
  private captionModels: CaptionModels | null = null;
  private tracking: TrackingPanel | null = null;
  private readonly envelopes: Envelopes;
  private readonly painter = new PaintGate(async () => {
    const start = performance.now();
    await this.paint();
    this.paintLog.add(performance.now() - start);
  });
  private readonly proxies: Proxies;
  private readonly thumbnails: Thumbnails;
  private statusKey: TextKey | null = null;
  // Writes the disk refused, tried again until it takes them.
  private readonly kept: KeptEdits;
  private statusDetail = '';

  private readonly status: HTMLElement;
  private readonly refusalLine: RefusalLine;
  private readonly undoButton: HTMLButtonElement;
  private readonly redoButton: HTMLButtonElement;
  private readonly bin: HTMLElement;
  private readonly consolidateAll: HTMLButtonElement;
  private readonly consolidateProgress: HTMLProgressElement;
  private consolidating = false;
  private readonly canvas: HTMLCanvasElement;
  private readonly simplifiedMark: HTMLElement;
  // The program's refusal the mark names, kept while the page's drawing adds
  // what it leaves out.
  private simplifiedReason = '';
  private simplifiedLogged = '';
  private readonly clock: HTMLElement;
  private readonly playButton: HTMLButtonElement;
  private readonly inspector: HTMLElement;
  private readonly ruler: HTMLElement;
  private readonly lanes: HTMLElement;
  private readonly scroller: HTMLElement;
  private readonly playheadLine: HTMLElement;
  private readonly rangeLabel: HTMLElement;
  private readonly snapButton: HTMLButtonElement;
  private readonly cueList: HTMLElement;
  private readonly effectsPanel = new EffectsPanel();
  private readonly trackPanel: HTMLElement;
  private readonly motionPanel = new MotionPanel();
  private readonly motionInspector = new MotionInspector();
  private readonly syncInspector = new SyncInspector();
  private readonly appFonts: AppFonts;
  private readonly handles: PreviewHandles;
  // Caption documents by their media address: the document as read (its
  // members other than the cues are written back as they were) and its cues.
  private readonly cueCache = new Map<string, Promise<{ document: unknown; cues: Cue[] }>>();
  private cueSaving: Promise<void> = Promise.resolve();
  private cueSignature = '';
  private focusCue: string | null = null;

  constructor(
    parent: HTMLElement,
    private readonly session: EditSession,
    private readonly invoke: Invoke,
    private readonly language: Language,
    media: MediaResource[],
    private readonly goHome: () => void,
    close: () => void,
  ) {
    this.frames = new FrameCache(invoke);
    this.proxies = new Proxies(invoke, () => {
      this.renderBin(this.session.doc);
      this.painter.request();
    });
    // A thumbnail shows in the bin, a waveform in the timeline's clips.
    this.thumbnails = new Thumbnails(invoke, () => this.render());
    this.envelopes = new Envelopes(invoke, () => this.render());
    // The application's fonts, read again when any window imports one.
    this.appFonts = new AppFonts(invoke, language);
    this.appFonts.onChange(() => this.renderInspector(this.session.doc));
    const loadFonts = () => void this.appFonts.load((message) => this.setStatus('editFailed', message));
    loadFonts();
    void listen('font-library-changed', loadFonts).catch(() => undefined);
    void listen('nle-job-progress', (payload: Json) => {
      this.proxies.progress(payload as unknown as ProxyJob);
      this.thumbnails.progress(payload as unknown as ProxyJob);
      this.captionModels?.onProgress(payload as unknown as ProxyJob);
      this.tracking?.onProgress(payload as unknown as ProxyJob);
      this.envelopes.progress(payload as unknown as ProxyJob);
      const master = motionResource(payload);
      if (master) this.admitMaster(master);
    }).catch(() => undefined);
    for (const m of media) this.resources.set(m.path, m.resourceUrl);
    // A source deleted while the project is open shows offline at once.
    watchSources(this.resources, () => sourcePaths(this.session.doc), () => this.render());
    const t = (key: TextKey, n?: string | number) => text(key, language, n);

    this.root = el('div', 'nle-editor', parent);
    const bar = el('header', 'nle-bar', this.root);
    button('nle-home', '⌂', bar, () => goHome(), t('home'));
    button('nle-close', '✕', bar, () => close(), t('closeTitle'));
    el('h1', 'nle-title', bar, typeof session.doc.name === 'string' && session.doc.name ? session.doc.name : t('untitled'));
    this.status = el('span', 'nle-status', bar);
    this.status.id = 'nle-status';
    this.status.setAttribute('role', 'status');
    this.refusalLine = new RefusalLine(bar, () => this.language);
    el('span', 'nle-spacer', bar);
    this.undoButton = button('', '↶', bar, () => void this.run('undo'), t('undo'));
    this.redoButton = button('', '↷', bar, () => void this.run('redo'), t('redo'));
    button('', t('save'), bar, () => void this.run('save'));
    const dialog = new ExportDialog(this.root, invoke, language, () => this.session.doc, (path) => this.readCues(path), () =>
      missingSentence(missingAssets(this.session.doc, (a) => this.offline(a)), language));
    const exportButton = button('nle-primary', t('export'), bar, () => dialog.open(), t('exportUnavailable'));
    exportButton.disabled = true;
    // Export is offered only where the program has its commands.
    void Promise.all([hasCommand(invoke, 'nle_start_export'), hasCommand(invoke, 'nle_choose_export_path')]).then((found) => {
      exportButton.disabled = !found.every(Boolean);
      tip(exportButton, exportButton.disabled ? t('exportUnavailable') : '');
      exportButton.setAttribute('aria-label', exportButton.disabled ? t('exportUnavailable') : t('export'));
    });

    const binPanel = el('section', 'nle-panel nle-bin-panel', this.root);
    const binHead = el('div', 'nle-panel-head', binPanel);
    el('h2', '', binHead, t('media'));
    button('', t('importMedia'), binHead, () => void this.importMedia());
    this.bin = el('ul', 'nle-bin', binPanel);
    const binFoot = el('div', 'nle-bin-foot', binPanel);
    this.consolidateAll = button('', t('consolidateProject'), binFoot, () => void this.consolidate(null));
    this.consolidateProgress = el('progress', 'nle-progress', binFoot);
    this.consolidateProgress.hidden = true;
    // A private recovery package is no project folder to gather media into.
    binFoot.hidden = session.privateRecovery;
    new SoundLibrary(binPanel, invoke, language, {
      projectPath: () => (session.privateRecovery ? null : session.projectPath),
      playheadUs: () => this.playheadUs,
      place: (sound) => {
        this.resources.set(sound.path, sound.resourceUrl);
        return this.edit('sound', (doc) => placeSound(doc, sound.probe, this.playheadUs));
      },
    });

    const view = el('section', 'nle-panel nle-preview-panel', this.root);
    el('h2', 'nle-visually-hidden', view, t('preview'));
    const stage = el('div', 'nle-stage', view);
    this.canvas = el('canvas', 'nle-canvas', stage);
    this.canvas.setAttribute('aria-label', t('preview'));
    this.simplifiedMark = el('span', 'nle-preview-mark', stage);
    this.simplifiedMark.id = 'nle-preview-mark';
    this.simplifiedMark.setAttribute('role', 'status');
    this.simplifiedMark.hidden = true;
    this.videos = new VideoSources(el('div', 'nle-video-sources', stage));
    // A click on the picture places the selected text overlay there.
    this.canvas.addEventListener('mousedown', (e) => this.placeText(e));
    this.handles = new PreviewHandles(stage, this.canvas);
    const transport = el('div', 'nle-transport', view);
    this.playButton = button('', '▶', transport, () => this.act('playPause'), t('play'));
    this.clock = el('span', 'nle-clock', transport);
    this.clock.id = 'nle-clock';
    tip(this.clock, text('timecodeMeaning', language));
    button('nle-small', t('previewReport'), transport, () => void this.savePreviewReport(), t('previewReportTitle'));

    const side = el('section', 'nle-panel nle-side-panel', this.root);
    const tabs = el('div', 'nle-tabs', side);
    tabs.setAttribute('role', 'tablist');
    this.inspector = el('div', 'nle-inspector', side);
    const captions = el('div', 'nle-captions', side);
    captions.hidden = true;
    const importCaptions = button('', t('importCaptions'), captions, () => void this.importCaptions(), t('captionsUnavailable'));
    importCaptions.disabled = true;
    void hasCommand(invoke, 'nle_import_captions').then((found) => {
      importCaptions.disabled = !found;
      tip(importCaptions, found ? '' : t('captionsUnavailable'));
      importCaptions.setAttribute('aria-label', found ? t('importCaptions') : t('captionsUnavailable'));
    });
    const addCaption = button('', t('addCaption'), captions, () => this.addCaption(), t('captionsUnavailable'));
    addCaption.disabled = true;
    void hasCommand(invoke, 'nle_store_captions').then((found) => {
      addCaption.disabled = !found;
      tip(addCaption, found ? '' : t('captionsUnavailable'));
      addCaption.setAttribute('aria-label', found ? t('addCaption') : t('captionsUnavailable'));
    });
    this.cueList = el('ol', 'nle-cues', captions);
    this.captionModels = new CaptionModels(captions, invoke, language, {
      projectPath: () => (session.privateRecovery ? null : session.projectPath),
      doc: () => this.session.doc,
      selectedClip: () => this.selected,
      adopt: (adopted, atUs) => {
        if (adopted.resourceUrl) this.resources.set(adopted.path, adopted.resourceUrl);
        return this.edit('captions', (doc) => captionsAt(doc, adopted, atUs));
      },
    });
    this.trackPanel = el('div', 'nle-tracks', side);
    this.trackPanel.hidden = true;
    const tracking = new TrackingPanel(side, invoke, (c, bytes, headers) => invokeRaw(c, bytes, headers), language, {
      doc: () => this.session.doc,
      selectedClip: () => this.selected,
      saved: () => !session.privateRecovery && !!session.projectPath,
      resourceFor: (assetId) => this.resources.get(String((this.session.doc.assets[assetId]?.location as Obj | null)?.path ?? '')) ?? null,
      admitMatte: async (matte, clipId) => {
        const [maskId] = await this.admit([matte], false);
        if (maskId) await this.edit('effects', (d) => withPersonMatte(d, clipId, maskId));
      },
      picture: () => this.canvas,
      playheadUs: () => this.playheadUs,
      seek: (us) => this.seek(us),
    });
    this.tracking = tracking;
    const panels = [this.inspector, captions, this.trackPanel, tracking.root];
    const tab = (label: string, panel: HTMLElement) => {
      const b = button('nle-tab', label, tabs, () => {
        for (const p of panels) p.hidden = p !== panel;
        for (const x of tabs.children) x.setAttribute('aria-selected', String(x === b));
      });
      b.setAttribute('role', 'tab');
      return b;
    };
    tab(t('inspector'), this.inspector).setAttribute('aria-selected', 'true');
    tab(t('captions'), captions);
    tab(effectText('tracks', language), this.trackPanel);
    const trackingTab = tab(trackingText('tab', language), tracking.root);
    trackingTab.addEventListener('click', () => void tracking.open());

    const timeline = el('section', 'nle-panel nle-timeline-panel', this.root);
    const tools = el('div', 'nle-timeline-tools', timeline);
    el('h2', 'nle-visually-hidden', tools, t('timeline'));
    button('', '−', tools, () => this.act('zoomOut'), t('zoomOut'));
    button('', '+', tools, () => this.act('zoomIn'), t('zoomIn'));
    this.snapButton = button('', t('snapping'), tools, () => {
      this.snapping = !this.snapping;
      this.render();
    });
    button('', t('split'), tools, () => this.act('split'));
    button('', t('delete'), tools, () => this.act('delete'));
    button('', effectText('rippleDelete', language), tools, () => {
      const id = this.selected;
      if (id) void this.edit('timeline', (d) => rippleDeleteClips(d, [id]));
    }, effectText('rippleDeleteTitle', language));
    button('', effectText('addText', language), tools, () => {
      const at = this.playheadUs;
      void this.edit('timeline', (d) => addTextOverlay(d, at, effectText('newText', language)));
    }, effectText('addTextTitle', language));
    this.rangeLabel = el('span', 'nle-range', tools);
    this.scroller = el('div', 'nle-scroller', timeline);
    this.ruler = el('div', 'nle-ruler', this.scroller);
    this.lanes = el('div', 'nle-lanes', this.scroller);
    this.playheadLine = el('div', 'nle-playhead', this.scroller);
    this.playheadLine.setAttribute('aria-hidden', 'true');
    this.ruler.addEventListener('mousedown', (e) => this.scrubFrom(e));
    tip(this.ruler, text('timecodeMeaning', language));
    // A press on the timeline's empty space below the tracks lets go of the clip.
    this.scroller.addEventListener('mousedown', (e) => {
      if (e.target !== this.lanes && e.target !== this.scroller) return;
      this.selected = null;
      this.render();
    });

    session.onChange = () => this.render();
    this.kept = new KeptEdits(session, (state) => this.setStatus(state === 'written' ? 'journalled' : state));
    session.onJournal = (ok, error) => {
      if (!ok && this.kept.failed(error)) return;
      this.setStatus(ok ? 'journalled' : 'journalFailed');
    };
    document.addEventListener('keydown', (e) => {
      if (typedIntoField(e.target as HTMLElement | null)) return;
      // An open dialog has the keys: Esc closes it, and nothing behind it
      // plays, deletes or deselects.
      if (document.querySelector('dialog[open]')) return;
      const action = actionForKey(e);
      if (!action) return;
      // Space on a focused button is that button's, everywhere else the editor's.
      if (action === 'playPause' && (e.target as HTMLElement | null)?.tagName === 'BUTTON') return;
      e.preventDefault();
      this.act(action);
    });
    this.render();
  }

  private fps(): number {
    const r = frameRateOf(this.session.doc);
    return r.numerator / r.denominator;
  }

  private setStatus(key: TextKey | null, detail = ''): void {
    this.statusKey = key;
    this.statusDetail = detail;
    this.refusalLine?.clear();
    this.status.textContent = key ? text(key, this.language, detail) : '';
    const failed: (TextKey | null)[] = [
      'journalFailed', 'editFailed', 'saveFailed', 'diskFull', 'recoveryRequired', 'consolidateFailed', 'importUnreadable',
      'previewReportFailed', 'previewSoundFailed',
      'cueTimesInvalid', 'cueTextInvalid', 'captionsNeedSave',
    ];
    this.status.dataset.state = failed.includes(key) ? 'error' : 'ok';
    const reason = failed.includes(key) ? takeRefusal(this.status.textContent) : null;
    if (reason) this.refusalLine.show(reason, 'other');
  }

  // A note on how the document was opened (what its recovery rebuilt and
  // what it could not use), in the bar's status line: a line of its own
  // above the editor would move everything under it.
  tell(note: string): void {
    this.setStatus(null);
    this.status.textContent = note;
    this.status.title = note;
  }

  // A refusal of the program or of the page: one sentence in the status
  // line, the answer as written behind Details and in the log.
  private refuse(situation: RefusalSituation, error: unknown): void {
    if (isCancel(error)) return;
    const r = refusal(error, this.language, situation);
    this.tell(r.sentence);
    this.status.dataset.state = 'error';
    this.refusalLine.show(r, situation);
  }

  // One request to the editing interface; a refusal shows in the status line.
  private async edit(scope: string, apply: (doc: NleDocument) => NleDocument, refusal?: string): Promise<void> {
    try {
      let locked = false;
      const guarded = (d: NleDocument) => {
        const after = apply(d);
        const kept = scope === 'tracks' ? after : respectLocks(d, after);
        locked = kept !== after;
        return kept;
      };
      const result = await this.session.edit({ scope, apply: guarded });
      // An edit its rules refuse changes nothing: the person is told why.
      if (!result.changed && (refusal || locked)) this.setStatus('editFailed', locked ? effectText('trackLocked', this.language) : refusal!);
    } catch (error) {
      if (this.kept.failed(error)) return;
      this.refuse('edit', error);
    }
  }

  private async run(kind: 'undo' | 'redo' | 'save'): Promise<void> {
    try {
      if (kind === 'save') {
        this.setStatus('saving');
        await this.session.save();
        this.setStatus('saved');
      } else await this.session[kind]();
    } catch (error) {
      if (this.kept.failed(error)) return;
      this.refuse(kind === 'save' ? 'save' : 'edit', error);
    }
  }

  act(action: KeyAction): void {
    const before: EditorView = {
      playheadUs: this.playheadUs,
      inUs: this.inUs,
      outUs: this.outUs,
      rate: this.rate,
      zoom: this.zoom,
      selected: this.selected,
    };
    const effect = keyEffect(action, before, this.session.doc);
    const { view } = effect;
    this.inUs = view.inUs;
    this.outUs = view.outUs;
    this.zoom = view.zoom;
    this.selected = view.selected;
    if (view.rate !== before.rate || action === 'playPause' || action.startsWith('shuttle')) this.setRate(view.rate);
    if (effect.seek) this.seek(view.playheadUs);
    else if (view.inUs !== before.inUs || view.outUs !== before.outUs || view.zoom !== before.zoom || view.selected !== before.selected)
      this.render();
    if (effect.edit) void this.edit('timeline', effect.edit);
    if (effect.history) void this.run(effect.history);
  }

  // ---- playback ------------------------------------------------------------------------

  private setRate(rate: number): void {
    // Whether playing keeps up is judged by playing's own frames, not by
    // the exact frames of earlier jumps.
    if (this.rate === 0 && rate !== 0) {
      this.native.forget();
      this.playLight = true;
      this.playedShown = '';
      this.playedFrames.start(usToFrame(this.playheadUs, frameRateOf(this.session.doc)));
    }
    // Frames asked ahead at another rate are not the ones due now.
    if (rate !== this.rate) this.lightAhead.clear();
    this.rate = rate;
    this.lastTick = performance.now();
    this.playButton.textContent = rate === 0 ? '▶' : '⏸';
    tip(this.playButton, text(rate === 0 ? 'play' : 'pause', this.language));
    this.playButton.setAttribute('aria-label', text(rate === 0 ? 'play' : 'pause', this.language));
    this.sound.follow(this.session.doc, this.playheadUs, rate, this.lastTick);
    // One running loop however often the shuttle's rate changes.
    if (rate !== 0 && !this.ticking) {
      this.ticking = true;
      requestAnimationFrame((now) => this.tick(now));
    }
  }

  private tick(now: number): void {
    if (this.rate === 0) {
      this.ticking = false;
      return;
    }
    const elapsed = Math.max(0, now - this.lastTick);
    this.lastTick = now;
    const next = advance(this.playheadUs, this.rate, elapsed, sequenceEnd(this.session.doc));
    if (next.rate !== this.rate) this.setRate(next.rate);
    this.seek(next.playheadUs);
    if (this.rate !== 0) this.playedFrames.pass(usToFrame(this.playheadUs, frameRateOf(this.session.doc)));
    if (this.rate !== 0) requestAnimationFrame((t) => this.tick(t));
    else this.ticking = false;
  }

  // The page's own count of the frames playing was due to paint and painted.
  playbackFrames(): PlayedFrames {
    return this.playedFrames.counts();
  }

  // What an agent reads and sets of the view (playback and selection).
  isPlaying(): boolean {
    return this.rate !== 0;
  }

  setPlaying(playing: boolean): void {
    if (playing !== this.isPlaying()) this.setRate(playing ? 1 : 0);
  }

  selection(): string[] {
    return this.selected ? [this.selected] : [];
  }

  select(clipIds: string[]): void {
    this.selected = clipIds[0] ?? null;
    this.render();
  }

  seek(us: number): void {
    this.playheadUs = Math.max(0, Math.round(us));
    this.renderPlayhead();
    this.effectsPanel.follow(this.playheadUs);
    this.sound.follow(this.session.doc, this.playheadUs, this.rate, this.lastTick);
    this.painter.request();
  }

  // ---- media ---------------------------------------------------------------------------

  private async importMedia(): Promise<void> {
    let chosen: MediaResource[];
    try {
      chosen = (await this.invoke('nle_choose_media_paths', {})) as MediaResource[];
    } catch (error) {
      this.refuse('import', error);
      return;
    }
    await this.admit(chosen);
  }

  // Probes each admitted file and adds it to the bin; the first media of an
  // empty timeline also goes onto it unless `place` is false. The ids of
  // the assets added.
  // The agent's tracking.track: the Tracking panel's run over a clip.
  async track(p: Record<string, unknown>): Promise<TrackSummary> {
    const panel = this.tracking;
    if (!panel) throw new Error('The tracking panel is not mounted');
    const request = trackRequest(p, await panel.catalogue());
    return panel.run(request.clipId, request.model, request.point);
  }

  async admit(items: MediaResource[], place = true): Promise<string[]> {
    const added: string[] = [];
    for (const item of Array.isArray(items) ? items : []) {
      if (!item || typeof item.path !== 'string') continue;
      if (typeof item.resourceUrl === 'string') this.resources.set(item.path, item.resourceUrl);
      let probe: Probe;
      try {
        probe = (await this.invoke('nle_probe_asset', { path: item.path })) as Probe;
      } catch (error) {
        this.refuse('import', error);
        continue;
      }
      if (!probeReadable(probe)) {
        this.setStatus('importUnreadable', item.path.split(/[\\/]/).pop() ?? item.path);
        continue;
      }
      await this.edit('media', (doc) => {
        const empty = place && sequenceEnd(doc) === 0;
        const next = addAsset(doc, probe);
        added.push(next.assetId);
        return empty ? appendAsset(next.doc, next.assetId) : next.doc;
      });
    }
    return added.filter((id) => this.session.doc.assets[id]);
  }

  private offline(asset: Obj): boolean {
    return isOffline(asset, (path) => this.resources.has(path));
  }

  // Points an offline asset at its file again (the desktop's chooser picks it)
  // and rewrites the asset as one edit, so the preview shows the file again.
  async relink(assetId: string, replacementPath: string | null = null): Promise<void> {
    const asset = this.session.doc.assets[assetId];
    if (!asset) return;
    let reply;
    try {
      reply = await requestRelink(this.invoke, asset, replacementPath);
    } catch (error) {
      this.refuse('relink', error);
      return;
    }
    if (!reply) return;
    for (const m of reply.mediaResources) this.resources.set(m.path, m.resourceUrl);
    const probe = reply.probe;
    await this.edit('media', (doc) => applyRelink(doc, assetId, probe));
  }

  private async savePreviewReport(): Promise<void> {
    const report = previewReport(
      {
        doc: this.session.doc,
        playheadUs: this.playheadUs,
        rate: this.rate,
        cachedFrames: this.frames.size,
        paints: this.paintLog.paints,
      },
      new Date(),
      navigator.userAgent,
    );
    try {
      this.setStatus('previewReportSaved', await savePreviewReport(this.invoke, report));
    } catch (error) {
      this.refuse('report', error);
    }
  }

  // Copies one asset's file (or, for null, every external file) into the
  // package and points the assets at the copies as one edit.
  async consolidate(assetId: string | null): Promise<void> {
    if (this.consolidating) return;
    const doc = this.session.doc;
    const ids = assetId === null ? externalAssetIds(doc) : [assetId];
    if (ids.length === 0) return;
    this.consolidating = true;
    this.consolidateProgress.hidden = false;
    this.consolidateProgress.removeAttribute('value');
    this.setStatus('consolidating', ids.map((id) => String(doc.assets[id]?.name ?? id)).join(', '));
    this.renderBin(doc);
    try {
      const projectPath = this.session.projectPath;
      const copies =
        assetId === null
          ? await consolidateProject(this.invoke, projectPath, doc)
          : [await consolidateAsset(this.invoke, projectPath, doc, assetId)];
      for (const c of copies) if (c.resourceUrl) this.resources.set(c.path, c.resourceUrl);
      await this.session.edit({ scope: 'media', apply: (d) => withOwnedCopies(d, copies) });
      this.setStatus('consolidated');
    } catch (error) {
      this.refuse('copy', error);
    } finally {
      this.consolidating = false;
      this.consolidateProgress.hidden = true;
      this.renderBin(this.session.doc);
    }
  }

  private renderBin(doc: NleDocument): void {
    this.bin.replaceChildren();
    this.consolidateAll.disabled = this.consolidating || externalAssetIds(doc).length === 0;
    const assets = Object.values(doc.assets).filter((a) => a.kind === 'video' || a.kind === 'audio' || a.kind === 'image');
    if (assets.length === 0) el('li', 'nle-muted', this.bin, text('mediaEmpty', this.language));
    for (const asset of assets) {
      const li = el('li', 'nle-asset', this.bin);
      const thumb = this.thumbnails.url(String(asset.id));
      if (thumb) {
        const img = el('img', 'nle-thumb', li);
        img.src = thumb;
        img.alt = '';
      }
      el('span', 'nle-asset-name', li, shownNameOr(asset.name, asset.kind, this.language));
      tip(li, String((asset.location as Obj | null)?.path ?? ''));
      el('span', 'nle-asset-kind', li, kindLabel(asset.kind, this.language));
      const id = String(asset.id);
      if (this.offline(asset)) {
        li.classList.add('nle-asset-offline');
        el('span', 'nle-badge nle-offline-badge', li, text('offline', this.language));
        button('nle-small nle-relink', text('relink', this.language), li, () => void this.relink(id));
      }
      if (!this.session.privateRecovery && externalAssetIds(doc).includes(id)) {
        const label = text('consolidateAsset', this.language);
        const title = text('consolidateAssetTitle', this.language);
        button('nle-small', label, li, () => void this.consolidate(id), title).disabled = this.consolidating;
      }
      const proxy = this.proxies.status(id);
      if (proxy) {
        const label =
          proxy.url ? text('proxyReady', this.language)
          : proxy.phase === 'failed' || proxy.phase === 'cancelled' ? text('proxyFailed', this.language)
          : text('proxyProgress', this.language, proxy.percent);
        const badge = el('span', 'nle-badge nle-proxy', li, label);
        badge.dataset.phase = proxy.url ? 'ready' : proxy.phase;
        if (proxy.error) tip(badge, proxy.error);
      }
      button('nle-small', '+', li, () => void this.edit('timeline', (d) => insertAsset(d, id, this.playheadUs)), text('addToTimeline', this.language));
    }
  }

  // ---- preview -------------------------------------------------------------------------

  // Run through `painter` only: one paint at a time, the latest state next.
  private async paint(): Promise<void> {
    const doc = this.session.doc;
    const seq = activeSequence(doc);
    const rate = frameRateOf(doc);
    const at = frameToUs(usToFrame(this.playheadUs, rate), rate);
    this.renderClock();
    const scale = Math.min(1, 960 / Math.max(1, seq.width));
    const key = `${doc.id}@${doc.revision}:${doc.activeSequenceId}`;
    const frameIndex = usToFrame(this.playheadUs, rate);
    const playing = this.isPlaying();
    const native = await this.paintExact(doc, at, scale);
    // Already on screen, or no longer wanted: nothing more to paint.
    if (native === SKIPPED) return;
    if (native) {
      if (playing) this.playedFrames.painted(frameIndex, native === 'exact');
      return;
    }
    this.earlyStills.ask(this.likelyStillUrls(doc, key, at, scale));
    let frame: EvaluatedFrame;
    try {
      frame = await this.frames.frame(doc, at);
    } catch {
      this.earlyStills.clear();
      return;
    }
    this.lastFrame = { key, frame };
    // A time with nothing on it is the sequence's colour alone, which the
    // page draws as the export would; otherwise the mark names the layers
    // the drawing below leaves out.
    if (frame.layers.length === 0) this.simplifiedMark.hidden = true;
    else this.markSimplified(this.simplifiedReason, leftOutText(leftOutLayers(doc, frame.layers), this.language));
    // Every video layer's frame is sought first, so the picture is drawn at
    // once and never half from the previous time.
    const videos = await Promise.all(
      frame.layers.map((layer, slot) => this.videoFrameOf(doc.assets[layer.assetId], layer, slot, scale)),
    );
    this.earlyStills.clear();
    this.releaseExactLayout();
    const c = this.canvas;
    c.width = Math.max(1, Math.round(seq.width * scale));
    c.height = Math.max(1, Math.round(seq.height * scale));
    const g = c.getContext('2d');
    if (!g) return;
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.fillStyle = /^#[0-9a-f]{6}$/i.test(frame.background) ? frame.background : '#000000';
    g.fillRect(0, 0, seq.width, seq.height);
    for (const [slot, layer] of frame.layers.entries()) {
      if (layer.trackKind !== 'video') continue;
      const asset = doc.assets[layer.assetId] ?? {};
      const w = typeof asset.width === 'number' ? asset.width : seq.width;
      const h = typeof asset.height === 'number' ? asset.height : seq.height;
      const corners = layerCorners(layer, w, h, seq.width, seq.height);
      g.globalAlpha = typeof layer.opacity === 'number' ? layer.opacity : 1;
      const image = videos[slot] ?? this.imageOf(asset);
      if (image && (!(image instanceof HTMLImageElement) || (image.complete && image.naturalWidth > 0))) {
        const m = layer.matrix.map((v) => (typeof v === 'number' ? v : 0));
        g.save();
        g.transform(m[0], m[3], m[1], m[4], m[2] + seq.width / 2, m[5] + seq.height / 2);
        const [iw, ih] = intrinsicSize(image);
        const part = croppedDraw(layer, w, h, iw || w, ih || h);
        if (part) {
          const { source: s, target: t } = part;
          g.drawImage(image, s.x, s.y, s.w, s.h, t.x, t.y, t.w, t.h);
        }
        g.restore();
      } else {
        g.beginPath();
        corners.forEach(([x, y], i) => (i === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
        g.closePath();
        g.fillStyle = 'rgba(101, 95, 232, 0.35)';
        g.fill();
        g.strokeStyle = '#8d88ff';
        g.lineWidth = 4;
        g.stroke();
        g.fillStyle = '#ffffff';
        g.font = '48px sans-serif';
        const name = shownNameOr(asset.name, asset.kind, this.language);
        g.fillText(`${name} · ${timecode(layer.sourceTimeUs, this.fps())}`, corners[0][0] + 24, corners[0][1] + 72);
      }
      g.globalAlpha = 1;
    }
    if (playing) this.playedFrames.painted(frameIndex, false);
  }

  // The frame as the export draws it, when the program can draw it in time:
  // paused, always; playing, from the proxies' light copies once they are
  // made, and otherwise while the exact frames keep up with the frame rate,
  // with one try now and then to see whether they keep up again. Null
  // leaves the page's own simplified drawing, which the mark then names.
  private async paintExact(doc: NleDocument, at: number, scale: number): Promise<'exact' | 'light' | typeof SKIPPED | null> {
    const [width, height] = this.exactSize(activeSequence(doc), scale);
    const playing = this.isPlaying();
    if (playing) {
      const light = await this.paintPlayingLight(doc, at, width, height);
      if (light) return light;
    }
    if (playing && !this.native.keepsUp(1000 / Math.max(1, this.fps() * Math.abs(this.rate)))) {
      if (++this.simplifiedPaints < TRY_EXACT_EVERY) {
        this.markSimplified('');
        return null;
      }
      this.native.forget();
    }
    this.simplifiedPaints = 0;
    const ticket = ++this.paintTicket;
    const shown = `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${width}x${height}@${at}`;
    // Playing shows each frame once, however many display frames it stays.
    if (playing && this.shownFrame === 'exact' && shown === this.exactShown) return SKIPPED;
    this.exactWanted = shown;
    // A jump while paused: the proxies' frame at once, the exact one after.
    if (!playing && shown !== this.exactShown) {
      const light = await this.native.light(doc, at, width, height);
      if (light) {
        this.drawNative(light);
        this.shownFrame = 'light';
        this.simplifiedMark.hidden = true;
        this.refine({ doc, at, width, height, ticket });
        return 'light';
      }
    }
    const answer = await this.native.frame(doc, at, width, height, playing);
    if ('refused' in answer) {
      this.markSimplified(answer.refused);
      return null;
    }
    this.drawNative(answer.frame);
    this.shownFrame = 'exact';
    this.exactShown = shown;
    this.simplifiedMark.hidden = true;
    return 'exact';
  }

  // A played frame from the light copies: every layer drawn by the same
  // compositor at the preview's size, from pictures of 540 lines instead of
  // the sources' own, which costs the program a fraction of an exact frame
  // (a 1080p source's frame took about 26 ms on five processors, most of a
  // frame's time at 30 fps). Without a proxy the exact frames play, and the
  // light ones are not asked again until playing starts again.
  // Each frame is asked once, a few frames before it is due (forward at the
  // frame rate), and shown once however many display frames it stays.
  private async paintPlayingLight(doc: NleDocument, at: number, width: number, height: number): Promise<'light' | typeof SKIPPED | null> {
    if (!this.playLight) return null;
    const rate = frameRateOf(doc);
    const state = `${doc.id}@${doc.revision}:${doc.activeSequenceId}:${width}x${height}`;
    const index = usToFrame(at, rate);
    if (this.shownFrame === 'light' && this.playedShown === `${state}@${index}`) return SKIPPED;
    const last = this.rate === 1 ? usToFrame(Math.max(0, sequenceEnd(doc) - 1), rate) : index;
    const light = await this.lightAhead.take(state, index, Math.max(index, last), (i) =>
      this.native.light(doc, frameToUs(i, rate), width, height, true),
    );
    if (light === SKIPPED) return SKIPPED;
    if (!light) {
      this.playLight = false;
      return null;
    }
    this.drawNative(light);
    this.shownFrame = 'light';
    this.playedShown = `${state}@${index}`;
    this.simplifiedMark.hidden = true;
    return 'light';
  }

  // The exact frame for the latest scrubbing frame, one ask at a time: a
  // scrubbing frame shown meanwhile makes the one asked next.
  // It is asked once the playhead has rested a moment, so that decoding the
  // source from its key frame never slows the scrubbing frames down.
  private refine(want: { doc: NleDocument; at: number; width: number; height: number; ticket: number }): void {
    this.refineWanted = want;
    window.clearTimeout(this.restTimer);
    this.restTimer = window.setTimeout(() => this.refineLatest(), REFINE_AFTER_REST_MS);
  }

  private refineLatest(): void {
    if (this.refining) return;
    this.refining = true;
    void (async () => {
      for (let next = this.refineWanted; next; next = this.refineWanted) {
        this.refineWanted = null;
        const answer = await this.native.frame(next.doc, next.at, next.width, next.height);
        if (next.ticket !== this.paintTicket || this.isPlaying()) continue;
        if ('refused' in answer) {
          this.markSimplified(answer.refused);
          this.shownFrame = 'simplified';
          continue;
        }
        this.drawNative(answer.frame);
        this.shownFrame = 'exact';
        this.exactShown = `${next.doc.id}@${next.doc.revision}:${next.doc.activeSequenceId}:${next.width}x${next.height}@${next.at}`;
      }
      this.refining = false;
    })();
  }

  // Which picture the preview shows, for an agent waiting on the exact one;
  // "drawing" while the exact frame last asked for is not on screen yet.
  previewFrame(): string {
    return this.shownFrame === 'exact' && this.exactShown !== this.exactWanted ? 'drawing' : this.shownFrame;
  }

  // The simplified mark's words while it is shown.
  previewMark(): string | null {
    return this.simplifiedMark.hidden ? null : this.simplifiedMark.textContent;
  }

  // The picture's size on screen, so the frame is drawn for the screen's
  // pixels and shown without being scaled again: the stage inside its
  // margin, fitted to the sequence's shape, in device pixels. A stage not
  // laid out yet takes the page's own drawing size.
  private exactSize(seq: { width: number; height: number }, scale: number): [number, number] {
    const stage = this.canvas.parentElement;
    const box = stage?.getBoundingClientRect();
    const margin = stage ? parseFloat(getComputedStyle(stage).getPropertyValue('--vx-space-3')) || 0 : 0;
    const ratio = window.devicePixelRatio || 1;
    const fit = box ? Math.min(((box.width - 2 * margin) * ratio) / seq.width, ((box.height - 2 * margin) * ratio) / seq.height) : 0;
    const s = fit > 0 && Number.isFinite(fit) ? fit : scale;
    // Even sides, as the export's rasters have: the preview is then a size
    // the export can be asked for too.
    const width = Math.max(2, 2 * Math.floor((seq.width * s) / 2));
    const height = Math.max(2, Math.min(2 * Math.floor((seq.height * s) / 2), 2 * Math.round((width * seq.height) / seq.width / 2)));
    return [width, height];
  }

  // The exact frame one to one on the screen's pixels, centred on the stage
  // at whole pixels: a canvas scaled by the page would blur it.
  private drawNative(frame: NativeFrame): void {
    const c = this.canvas;
    if (c.width !== frame.width) c.width = frame.width;
    if (c.height !== frame.height) c.height = frame.height;
    c.getContext('2d')?.putImageData(new ImageData(frame.rgba, frame.width, frame.height), 0, 0);
    const box = c.parentElement?.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const w = frame.width / ratio;
    const h = frame.height / ratio;
    c.classList.add('nle-canvas-exact');
    c.style.width = `${w}px`;
    c.style.height = `${h}px`;
    c.style.left = `${Math.round(((box?.width ?? w) - w) / 2)}px`;
    c.style.top = `${Math.round(((box?.height ?? h) - h) / 2)}px`;
  }

  // The page's own drawing fills the stage as the stylesheet lays it out.
  private releaseExactLayout(): void {
    const c = this.canvas;
    if (!c.classList.contains('nle-canvas-exact')) return;
    c.classList.remove('nle-canvas-exact');
    for (const p of ['width', 'height', 'left', 'top']) c.style.removeProperty(p);
  }

  // The preview's mark: simplified, the program's refusal when there is
  // one, and what the page's drawing leaves out once its frame is known.
  // The mark says it in one plain sentence; the program's words go to the log.
  private markSimplified(reason: string, leftOut = ''): void {
    this.shownFrame = 'simplified';
    this.simplifiedReason = reason;
    const named = [reason, leftOut].filter(Boolean).join('; ');
    if (named && named !== this.simplifiedLogged) console.warn(`simplified preview: ${named}`);
    this.simplifiedLogged = named;
    this.simplifiedMark.textContent = markText(markKind(reason), this.language);
    this.simplifiedMark.hidden = false;
  }

  // The layer's video at its source time, or null when it cannot be shown
  // (then the preview draws the layer's outline): the program's still
  // picture of that exact frame, the player when there is none. Playing
  // asks for the next picture each time, which the program decodes onward
  // from the last one instead of seeking as the player would.
  private async videoFrameOf(
    asset: Obj | undefined,
    layer: EvaluatedFrame['layers'][number],
    slot: number,
    scale: number,
  ): Promise<HTMLVideoElement | HTMLCanvasElement | null> {
    if (!asset || asset.kind !== 'video' || layer.trackKind !== 'video') return null;
    await this.proxies.answered(String(asset.id));
    const url = this.mediaUrlOf(asset);
    if (!url) return null;
    const width = stillWidth(layer.matrix, typeof asset.width === 'number' ? asset.width : 1920, scale);
    const still = await this.earlyStills.take(stillUrl(url, layer.sourceTimeUs, width, slot));
    if (still === 'superseded') return null;
    const shown = still && this.stills.show(slot, still);
    if (shown) return shown;
    const source = this.videos.get(url, slot);
    return (await source.frameAt(playerSeconds(layer.sourceTimeUs))) ? source.video : null;
  }

  private mediaUrlOf(asset: Obj): string | undefined {
    const path = String((asset.location as Obj | null)?.path ?? '');
    return this.proxies.url(String(asset.id)) ?? this.resources.get(path);
  }

  // The stills this paint will likely need, known before its evaluation: the
  // last frame's video layers, where the same clips still cover the time and
  // the document says their source time. Its layout then confirms each one.
  private likelyStillUrls(doc: NleDocument, key: string, at: number, scale: number): string[] {
    const last = this.lastFrame;
    if (!last || last.key !== key) return [];
    const urls: string[] = [];
    for (const [slot, layer] of last.frame.layers.entries()) {
      const asset = doc.assets[layer.assetId];
      if (!asset || asset.kind !== 'video' || layer.trackKind !== 'video') continue;
      const clip = findClip(doc, layer.clipId)?.clip;
      const sourceUs = clip ? plainSourceTime(clip, at) : null;
      // Which file to picture is known once the proxy's request is answered.
      const url = this.proxies.awaiting(String(asset.id)) ? undefined : this.mediaUrlOf(asset);
      if (sourceUs === null || !url) return [];
      const width = stillWidth(layer.matrix, typeof asset.width === 'number' ? asset.width : 1920, scale);
      urls.push(stillUrl(url, sourceUs, width, slot));
    }
    return urls;
  }

  private imageOf(asset: Obj): HTMLImageElement | null {
    if (asset.kind !== 'image') return null;
    const path = String((asset.location as Obj | null)?.path ?? '');
    const url = this.resources.get(path);
    if (!url) return null;
    let image = this.images.get(url);
    if (!image) {
      image = new Image();
      image.src = url;
      image.addEventListener('load', () => this.painter.request());
      this.images.set(url, image);
    }
    return image;
  }

  // ---- captions ------------------------------------------------------------------------

  private async importCaptions(): Promise<void> {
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
  exportCaptions(doc: NleDocument, size: OutputSize): Promise<Obj[] | null> {
    return editorCaptionRasters(doc, size, (path) => this.readCues(path), captionPainter, shippedCaptionFonts(this.invoke));
  }

  // The cues of a caption document for the painted captions, timed by its
  // transcript where they have no timings of their own; null when it
  // cannot be read.
  private readCues(path: string): Promise<Cue[] | null> {
    return this.cuesAt(path).then((found) => (found.document === null ? null : withTranscriptTimes(found.cues, found.document)));
  }

  private cuesAt(path: string): Promise<{ document: unknown; cues: Cue[] }> {
    const url = this.resources.get(path);
    if (!url) return Promise.resolve({ document: null, cues: [] });
    let found = this.cueCache.get(url);
    if (!found) {
      found = fetch(url)
        .then((r) => (r.ok ? r.json() : null))
        .then(
          (document: unknown) => ({ document, cues: cuesOf(document) }),
          () => ({ document: null, cues: [] }),
        );
      this.cueCache.set(url, found);
    }
    return found;
  }

  // Edited cues are saved one after another: each is written by the program
  // as a new caption document, then the montage points its caption asset at
  // it in one undoable edit (undo points it back at the document before).
  private changeCues(assetId: string, change: (cues: Cue[]) => Cue[]): void {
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
  private queueCues(step: () => Promise<void>): void {
    this.cueSaving = this.cueSaving.then(step).catch((error) => this.refuse('edit', error));
  }

  // A refused change: the status says why and the list shows the cues as they are.
  private cueRefused(key: TextKey): void {
    this.setStatus(key);
    this.cueSignature = '';
    this.renderCaptions(this.session.doc);
  }

  private async storeCues(projectPath: string, data: Record<string, unknown>, cues: Cue[]): Promise<AdoptedCaptions | null> {
    try {
      const adopted = (await this.invoke('nle_store_captions', { projectPath, data })) as AdoptedCaptions;
      if (adopted.resourceUrl) {
        this.resources.set(adopted.path, adopted.resourceUrl);
        this.cueCache.set(adopted.resourceUrl, Promise.resolve({ document: data, cues }));
      }
      return adopted;
    } catch (error) {
      this.refuse('edit', error);
      this.cueSignature = '';
      this.renderCaptions(this.session.doc);
      return null;
    }
  }

  // A new cue at the playhead, two seconds long, in the caption document
  // under the playhead (or the first one); a montage without captions gets
  // a caption track playing a new document.
  private addCaption(): void {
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
        this.focusCue = next.find((c) => !cues.includes(c))?.id ?? null;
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
      this.focusCue = cues[0].id;
      const adopted = await this.storeCues(projectPath, withCues({}, cues), cues);
      if (adopted) await this.edit('captions', (d) => addCaptions(d, adopted));
    });
    this.showAddedCue(at);
  }

  // Once the cue added at `at` is in the document, a paused preview steps
  // on to the frame where it has finished entering, or it shows nothing.
  // A refused addition leaves the document, and the playhead, as they were.
  private showAddedCue(at: number): void {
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
  private renderCaptions(doc: NleDocument): void {
    const clips = captionClips(doc);
    const signature = JSON.stringify([
      this.language,
      clips.map(({ clip, path }) => [clip.id, clip.timelineStartUs, clip.durationUs, clip.sourceStartUs, clip.sourceDurationUs, clip.speed, path, this.resources.get(path) ?? null]),
    ]);
    if (signature === this.cueSignature) return;
    this.cueSignature = signature;
    const list = this.cueList;
    const fps = this.fps();
    const t = (key: TextKey) => text(key, this.language);
    void Promise.all(clips.map(({ clip, path }) => this.cuesAt(path).then(({ cues }) => ({ clip, cues })))).then((found) => {
      if (this.cueSignature !== signature) return;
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
          if (this.focusCue === cue.id) {
            this.focusCue = null;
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

  private placeText(e: MouseEvent): void {
    const found = this.selected ? findClip(this.session.doc, this.selected) : undefined;
    const effect = found ? textOverlayOf(found.clip) : undefined;
    if (!found || !effect || e.button !== 0) return;
    const box = this.canvas.getBoundingClientRect();
    const round = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 1000) / 1000;
    const values = { x: round((e.clientX - box.left) / box.width), y: round((e.clientY - box.top) / box.height) };
    const clipId = found.clip.id;
    void this.edit('inspector', (d) => setEffectParameters(d, clipId, String(effect.id), values));
  }

  // ---- inspector -----------------------------------------------------------------------

  private renderInspector(doc: NleDocument): void {
    // Drawn anew after every edit: the panel stays scrolled where it was,
    // so the control a person just used stays under the pointer.
    const scrolled = [this.inspector, this.inspector.parentElement].map((n) => [n, n?.scrollTop ?? 0] as const);
    this.drawInspector(doc);
    for (const [n, top] of scrolled) if (n) n.scrollTop = top;
  }

  // The clip's Scale with its key button: keyed, the field shows the value
  // at the playhead and a typed value keys it there.
  private scaleField(clip: Obj, stored: number, field: (value: number, commit?: (v: number) => void) => HTMLElement): void {
    const id = String(clip.id);
    const local = () => {
      const now = findClip(this.session.doc, id)?.clip ?? clip;
      const start = typeof now.timelineStartUs === 'number' ? now.timelineStartUs : 0;
      const length = typeof now.durationUs === 'number' ? now.durationUs : 0;
      return Math.max(0, Math.min(length, Math.round(this.playheadUs - start)));
    };
    const keyed = scaleKeyTimes(clip).length > 0;
    const row = field(scaleAt(clip, local(), stored), keyed ? (v) => void this.edit('inspector', (d) => keyScale(d, id, local(), v)) : undefined);
    row.classList.add('nle-keyable');
    const here = scaleKeyTimes(clip).includes(local());
    const name = text('scale', this.language);
    button(`nle-small nle-key-toggle${here ? ' nle-keyed' : ''}`, '◆', row, () => {
      const at = local();
      const now = findClip(this.session.doc, id)?.clip ?? clip;
      void this.edit('inspector', (d) =>
        scaleKeyTimes(now).includes(at) ? unkeyScale(d, id, at) : keyScale(d, id, at, scaleAt(now, at, stored)),
      );
    }, effectText(here ? 'keyframeRemove' : 'keyframeAdd', this.language, name));
  }

  private drawInspector(doc: NleDocument): void {
    this.inspector.replaceChildren();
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
      this.scaleField(clip, num(transform.scaleX, 1), (value, commit) =>
        field('scale', value, 0.05, 0.01, 20, (v) => ({ transform: { scaleX: v, scaleY: v } }), commit),
      );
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
      tell: (message, failed) => (failed ? this.setStatus('editFailed', message) : this.tell(message)),
      redraw: () => this.renderInspector(this.session.doc),
    });
  }

  // The selected picture's placement handles; a text overlay is placed by
  // a click on the picture instead, and a sound has none.
  private showHandles(doc: NleDocument): void {
    const found = this.selected ? findClip(doc, this.selected) : undefined;
    const placeable = found && found.track.kind !== 'audio' && !textOverlayOf(found.clip) ? found.clip : null;
    this.handles.show({ doc, clip: placeable, language: this.language, edit: (apply) => void this.edit('inspector', apply) });
  }

  // A motion master the window had no address for: without one its asset
  // reads as offline and the preview cannot draw it.
  private admitMaster(master: { path: string; resourceUrl: string }): void {
    if (this.resources.get(master.path) === master.resourceUrl) return;
    this.resources.set(master.path, master.resourceUrl);
    this.render();
  }

  private renderEffects(clip: ClipRecord): void {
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

  // ---- timeline ------------------------------------------------------------------------

  private x(us: number): number {
    return (us / 1_000_000) * this.zoom;
  }

  private us(x: number): number {
    return Math.max(0, Math.round((x / this.zoom) * 1_000_000));
  }

  private renderPlayhead(): void {
    this.playheadLine.style.transform = `translateX(${this.x(this.playheadUs)}px)`;
    this.renderClock();
  }

  // Written only when it reads differently: a new text is laid out again.
  private renderClock(): void {
    const doc = this.session.doc;
    const shown = `${timecode(this.playheadUs, this.fps())} / ${timecode(sequenceEnd(doc), this.fps())}`;
    const frame = String(usToFrame(this.playheadUs, frameRateOf(doc)));
    if (this.clock.textContent !== shown) this.clock.textContent = shown;
    if (this.clock.dataset.frame !== frame) this.clock.dataset.frame = frame;
  }

  render(): void {
    const doc = this.session.doc;
    this.undoButton.disabled = !this.session.canUndo();
    this.redoButton.disabled = !this.session.canRedo();
    this.snapButton.setAttribute('aria-pressed', String(this.snapping));
    if (this.selected && !findClip(doc, this.selected)) this.selected = null;
    this.proxies.ensure(this.session.projectPath, doc);
    this.thumbnails.ensure(this.session.projectPath, doc);
    this.envelopes.ensure(this.session.projectPath, doc);
    this.renderBin(doc);
    this.renderInspector(doc);
    this.showHandles(doc);
    this.renderCaptions(doc);
    renderTracks(this.trackPanel, { doc, language: this.language, edit: (apply, refusal) => void this.edit('tracks', apply, refusal) });
    this.motionPanel.render(this.trackPanel, {
      doc, invoke: this.invoke, language: this.language, projectPath: this.session.projectPath, playhead: () => this.playheadUs,
      edit: (apply) => void this.edit('timeline', apply),
      tell: (message, failed) => (failed ? this.setStatus('editFailed', message) : this.tell(message)),
      admit: (master) => this.admitMaster(master),
    });
    const fps = this.fps();
    const end = sequenceEnd(doc);
    const width = this.x(Math.max(end, this.playheadUs) + 10_000_000);
    this.ruler.replaceChildren();
    this.ruler.style.width = this.lanes.style.width = `${width}px`;
    const step = [1, 2, 5, 10, 30, 60, 300].find((s) => s * this.zoom >= 70) ?? 600;
    for (let s = 0; this.x(s * 1_000_000) < width; s += step) {
      const tick = el('span', 'nle-tick', this.ruler, secondsMark(s * 1_000_000));
      tick.style.left = `${this.x(s * 1_000_000)}px`;
    }
    if (this.inUs !== null || this.outUs !== null) {
      const a = this.inUs ?? 0;
      const b = this.outUs ?? end;
      const range = el('span', 'nle-io', this.ruler);
      range.style.left = `${this.x(Math.min(a, b))}px`;
      range.style.width = `${Math.abs(this.x(b) - this.x(a))}px`;
      this.rangeLabel.textContent = text('inOut', this.language, `${timecode(Math.min(a, b), fps)} – ${timecode(Math.max(a, b), fps)}`);
    } else this.rangeLabel.textContent = '';
    this.lanes.replaceChildren();
    for (const track of sequenceTracks(doc)) {
      const lane = el('div', `nle-lane nle-lane-${track.kind}`, this.lanes);
      lane.classList.toggle('nle-track-locked', track.locked === true);
      lane.classList.toggle('nle-track-hidden', track.visible === false);
      lane.setAttribute('aria-label', shownName(track.name, this.language));
      lane.dataset.trackId = track.id;
      lane.addEventListener('mousedown', (e) => {
        if (e.target !== lane) return;
        this.selected = null;
        this.scrubFrom(e);
        this.render();
      });
      for (const clip of track.clips) this.renderClip(lane, clip, track.kind === 'audio');
      if (track.kind === 'telemetry') renderTelemetryLane(lane, track, this.telemetryLane(doc));
    }
    this.renderPlayhead();
    this.painter.request();
    if (this.statusKey) this.setStatus(this.statusKey, this.statusDetail);
  }

  private telemetryLane(doc: NleDocument): TelemetryLaneContext {
    const resourceFor = (id: string) => this.resources.get(String((doc.assets[id]?.location as Obj | null)?.path ?? '')) ?? null;
    return { doc, language: this.language, fps: this.fps(), x: (us) => this.x(us), resourceFor, loaded: () => this.render() };
  }

  private renderClip(lane: HTMLElement, clip: ClipRecord, sound: boolean): void {
    const doc = this.session.doc;
    const node = el('div', 'nle-clip', lane);
    node.tabIndex = 0;
    node.dataset.clipId = clip.id;
    node.style.left = `${this.x(clip.timelineStartUs)}px`;
    node.style.width = `${Math.max(2, this.x(clip.durationUs))}px`;
    const selectedGroup = this.selected ? linkedIds(doc, this.selected) : [];
    if (selectedGroup.includes(clip.id)) node.classList.add('nle-selected');
    const asset = doc.assets[clip.assetId];
    if (asset && asset.kind !== 'text' && this.offline(asset)) markOffline(node, this.language);
    const wave = sound ? (this.envelopes.waveform(clip.assetId) ?? this.thumbnails.waveform(clip.assetId)) : null;
    if (wave) node.appendChild(waveformElement(wave, clip.sourceStartUs, clip.sourceDurationUs, this.x(clip.durationUs)));
    // A caption document's name is the program's own file name, no name for a person.
    const label = asset?.kind === 'caption' ? text('captions', this.language) : shownNameOr(clip.name, asset?.kind, this.language);
    el('span', 'nle-clip-name', node, label);
    // A transition's length, drawn over the clip's edge it shapes.
    for (const edge of ['transitionIn', 'transitionOut'] as const) {
      const tr = clip[edge] as Obj | null | undefined;
      if (!tr || typeof tr.durationUs !== 'number') continue;
      const band = el('span', `nle-transition nle-${edge}`, node);
      band.dataset.kind = String(tr.kind);
      band.style.width = `${Math.min(this.x(clip.durationUs), this.x(tr.durationUs))}px`;
    }
    node.setAttribute('aria-label', `${label} ${timecode(clip.timelineStartUs, this.fps())}`);
    const left = el('span', 'nle-grip nle-grip-start', node);
    const right = el('span', 'nle-grip nle-grip-end', node);
    node.addEventListener('focus', () => {
      if (this.selected === clip.id) return;
      this.selected = clip.id;
      this.render();
      (this.lanes.querySelector(`[data-clip-id="${clip.id}"]`) as HTMLElement | null)?.focus();
    });
    const drag = (e: MouseEvent, mode: 'move' | 'start' | 'end') => {
      if (e.button !== 0) return;
      // A locked track's clips stay where they are.
      if (findClip(doc, clip.id)?.track.locked === true) {
        e.preventDefault();
        this.setStatus('editFailed', effectText('trackLocked', this.language));
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      this.selected = clip.id;
      const startX = e.clientX;
      const startY = e.clientY;
      let dy = 0;
      const ignore = new Set(linkedIds(doc, clip.id));
      const points = snapPoints(doc, ignore, this.playheadUs);
      const threshold = this.us(SNAP_PX);
      const origin = mode === 'end' ? clip.timelineStartUs + clip.durationUs : clip.timelineStartUs;
      let target = origin;
      const moveTo = (clientX: number) => {
        let at = origin + Math.round(((clientX - startX) / this.zoom) * 1_000_000);
        if (this.snapping) {
          if (mode === 'move') {
            // Either edge of the moved clip may meet a point.
            const byStart = snap(at, points, threshold);
            const byEnd = snap(at + clip.durationUs, points, threshold) - clip.durationUs;
            at = byStart !== at ? byStart : byEnd;
          } else at = snap(at, points, threshold);
        }
        target = Math.max(0, at);
        node.style.transform = mode === 'move' ? `translate(${this.x(target) - this.x(origin)}px, ${dy}px)` : '';
        if (mode !== 'move') {
          const a = mode === 'start' ? target : clip.timelineStartUs;
          const b = mode === 'end' ? target : clip.timelineStartUs + clip.durationUs;
          node.style.left = `${this.x(a)}px`;
          node.style.width = `${Math.max(2, this.x(b - a))}px`;
        }
      };
      const up = (ev: MouseEvent) => {
        window.removeEventListener('mousemove', onMove);
        window.removeEventListener('mouseup', up);
        // Dropped over another lane, the clip goes to that track.
        const onto = mode === 'move' ? laneAt(this.lanes, ev.clientY) : undefined;
        const trackId = onto ?? findClip(doc, clip.id)!.track.id;
        if (target === origin && trackId === findClip(doc, clip.id)!.track.id) {
          this.render();
          return;
        }
        const at = target;
        const refusal = mode === 'move' ? effectText('moveRefused', this.language) : undefined;
        const apply = (d: NleDocument) => (mode === 'move' ? moveClipToTrack(d, clip.id, trackId, at) : trimClip(d, clip.id, mode, at));
        void this.edit('timeline', apply, refusal).then(() => this.render());
      };
      const onMove = (ev: MouseEvent) => {
        dy = ev.clientY - startY;
        moveTo(ev.clientX);
      };
      window.addEventListener('mousemove', onMove);
      window.addEventListener('mouseup', up);
      this.render();
    };
    node.addEventListener('mousedown', (e) => drag(e, 'move'));
    left.addEventListener('mousedown', (e) => drag(e, 'start'));
    right.addEventListener('mousedown', (e) => drag(e, 'end'));
  }

  private scrubFrom(e: MouseEvent): void {
    if (e.button !== 0) return;
    const box = this.scroller.getBoundingClientRect();
    const to = (clientX: number) => this.seek(this.us(clientX - box.left + this.scroller.scrollLeft));
    to(e.clientX);
    const onMove = (ev: MouseEvent) => to(ev.clientX);
    const up = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', up);
  }

  // Drops admitted by the program arrive as the same records the chooser gives.
  get playhead(): number {
    return this.playheadUs;
  }
}
