// The Tracking panel: a clip of the timeline, what to follow in it (a
// point, or what a model of the program's catalogue finds: a face, a hand,
// a pose, a person, an object), the model fetched when it is missing, the
// run over the clip's frames in the tracking worker, and the series stored
// with the program, where the stored list and the agent read it.
import { WordedPart } from '../said-words';
import { megabytes, percentOf, finished } from '../captions/caption-models';
import { el, button } from '../dom';
import { ProgressRow } from '../jobs/progress-row';
import type { NleDocument } from '../document/document';
import { frameRateOf as sequenceRate, sequenceTracks } from '../document/document';
import type { JobProgress } from '../export/export';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';
import { trackingText, type TrackingKey } from './tracking-texts';
import { clipLabel, seriesLabel, trackerOfHeader } from './tracking-labels';
import { TrackingOverlay } from './tracking-overlay';
import { runTracking, storeSeries, clipOf, type RawStore, TrackingCancelled, TrackingError } from './tracking-run';
import { decodeSeries, seriesKindOf, type SeriesFrame, type Tracker } from './tracking-series';
import type { EvaluatedLayer } from '../preview/preview';
import { timecode } from '../dom';
import { pictureMapping } from './picture-mapping';
import { readStill, stillFrameUs } from './tracking-still';
import { frameIndexAt, frameTimes } from './tracking-run';
import { errorText } from '../../shared/error-text';
import { RefusalLine, tellOutcome } from '../refusal';
import { jpegMp4 } from './matte-mp4';
import { uploadMatte, type MatteReply } from './matte-upload';
import './tracking.css';
import { frameRateOf, matteJpeg, trackingModelsOf, type TrackingModel, type TrackSummary } from './tracking-models';
import { jobOf } from '../jobs/job-reply';

export type { TrackingModel, TrackSummary } from './tracking-models';

export interface TrackingHost {
  doc(): NleDocument;
  selectedClip(): string | null;
  saved(): boolean;
  resourceFor(assetId: string): string | null;
  // The finished matte, owned media of the package now: into the bin.
  // The matte's file taken into the project and laid on the clip it was made of.
  admitMatte(matte: { path: string; resourceUrl: string }, clipId: string): Promise<void>;
  // The preview's picture, where the point is chosen and the series drawn,
  // and the playhead that picture stands at.
  picture(): HTMLCanvasElement;
  playheadUs(): number;
  seek(us: number): void;
  // The clip's layer in the program's evaluation of the frame under the
  // playhead; null when the clip is not on that frame.
  layerAt(clipId: string): Promise<EvaluatedLayer | null>;
}

export class TrackingPanel extends WordedPart {
  private readonly clipSelect: HTMLSelectElement;
  private readonly whatSelect: HTMLSelectElement;
  private readonly modelRow: HTMLElement;
  private readonly picker: HTMLCanvasElement;
  private readonly pointText: HTMLElement;
  private readonly pickHint: HTMLElement;
  private readonly trackButton: HTMLButtonElement;
  private readonly retryButton: HTMLButtonElement;
  private readonly matteBox: HTMLInputElement;
  private readonly matteRow: HTMLElement;
  private readonly progressRow: HTMLElement;
  private readonly status: HTMLElement;
  private readonly details: RefusalLine;
  private readonly storedList: HTMLUListElement;
  private readonly players: HTMLElement;
  private models: TrackingModel[] = [];
  private download: { jobId: string; modelId: string; job: JobProgress } | null = null;
  // The point, in the asset's pixels on the frame of the asset's time `us`
  // it was chosen on; the run starts from that frame. Until the person
  // chooses one it is the middle of the still shown, and follows the still.
  private point: { x: number; y: number; us: number; chosen: boolean } | null = null;
  // The asset's time of the frame the picker shows, or is being read.
  private stillUs = 0;
  private stillClip = '';
  private stillReading: Promise<void> | null = null;
  private stillFailed = false;
  // The chosen clip's layer on the frame under the playhead, and what it was asked for.
  private layer: EvaluatedLayer | null = null;
  private layerKey = '';
  // The clips the list was filled from, to fill it again when they change.
  private listed = '';
  private size = { width: 0, height: 0 };
  private still: ImageBitmap | HTMLCanvasElement | null = null;
  private running = false;
  private cancelRun = false;
  private runRow: ProgressRow | null = null;
  private downloadRow: ProgressRow | null = null;
  // The series of the chosen clip's asset drawn over the preview.
  private series: { assetId: string; frames: SeriesFrame[] } | null = null;
  private readonly overlay: TrackingOverlay;

  constructor(
    parent: HTMLElement,
    private readonly invoke: Invoke,
    private readonly store: RawStore,
    language: Language,
    private readonly host: TrackingHost,
  ) {
    super(el('div', 'nle-tracking', parent), language);
    this.root.id = 'nle-tracking';
    this.root.hidden = true;
    this.clipSelect = this.select('clip', 'nle-tracking-clip');
    this.whatSelect = this.select('what', 'nle-tracking-what');
    this.modelRow = el('div', 'nle-tracking-model', this.root);
    this.picker = el('canvas', 'nle-tracking-picker', this.root);
    this.picker.id = 'nle-tracking-picker';
    this.picker.tabIndex = 0;
    this.picker.setAttribute('role', 'img');
    this.picker.setAttribute('aria-label', this.t('pickLabel'));
    this.picker.title = this.t('pick');
    this.picker.addEventListener('mousedown', (e) => this.pickAt(e));
    this.picker.addEventListener('keydown', (e) => this.nudge(e));
    this.pointText = el('p', 'nle-tracking-point', this.root);
    this.pointText.id = 'nle-tracking-point';
    this.pickHint = el('p', 'nle-tracking-point', this.root, this.t('pickPreview'));
    this.matteRow = el('label', 'nle-field nle-tracking-matte', this.root);
    this.matteBox = el('input', '', this.matteRow);
    this.matteBox.type = 'checkbox';
    this.matteBox.checked = true;
    this.matteBox.id = 'nle-tracking-matte';
    el('span', '', this.matteRow, this.t('matte'));
    this.retryButton = button('', this.t('retry'), this.root, () => void this.showClip());
    this.retryButton.id = 'nle-tracking-retry';
    this.retryButton.hidden = true;
    this.trackButton = button('', this.t('track'), this.root, () => void this.track());
    this.trackButton.id = 'nle-tracking-run';
    this.progressRow = el('div', 'nle-tracking-progress', this.root);
    this.status = el('p', 'nle-model-status', this.root);
    this.status.id = 'nle-tracking-status';
    this.status.setAttribute('role', 'status');
    this.details = new RefusalLine(this.root, () => this.language);
    el('h3', 'nle-subhead', this.root, this.t('stored'));
    this.storedList = el('ul', 'nle-tracking-stored', this.root);
    this.storedList.id = 'nle-tracking-stored';
    // Beside the panel, not in it: a hidden panel's player would show no frames to an agent's run.
    this.players = el('div', 'nle-tracking-players', parent);
    this.clipSelect.addEventListener('change', () => void this.showClip());
    this.whatSelect.addEventListener('change', () => {
      this.render();
      void this.loadSeries();
    });
    this.overlay = new TrackingOverlay(host.picture(), {
      doc: () => this.host.doc(),
      playheadUs: () => this.host.playheadUs(),
      shown: () => !this.root.hidden,
      state: () => this.overlayState(),
      pick: (at) => this.pickOnPreview(at),
    }, this.t('pickPreview'));
    // Shown or hidden by whichever road (a tab, an agent's switch).
    new MutationObserver(() => this.overlay.refresh()).observe(this.root, { attributes: true, attributeFilter: ['hidden'] });
  }

  // The document or the playhead changed: the overlay over the preview
  // follows at the next frames, and the still follows the playhead's frame.
  followPreview(): void {
    if (this.root.hidden) return this.overlay.refresh();
    // An edit or its undo changes the clips: the list follows while shown.
    if (this.clipsKey() !== this.listed) {
      const before = this.clipSelect.value;
      this.fillClips();
      if (this.clipSelect.value !== before) return void this.showClip();
    }
    void this.followLayer();
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    if (clip && !this.running && !this.stillReading && stillFrameUs(this.host.doc(), clip, this.host.playheadUs()) !== this.stillUs) void this.showClip();
    this.overlay.refresh();
  }

  // What the overlay draws: the point while one is being chosen, where the
  // frame under the playhead shows the clip's pixels.
  private overlayState() {
    const doc = this.host.doc();
    const clip = clipOf(doc, this.clipSelect.value);
    const frames = clip && this.series?.assetId === clip.assetId ? this.series.frames : null;
    const layer = clip && this.layer?.clipId === clip.id ? this.layer : null;
    const picking = !!clip && !this.chosenModel() && !this.running;
    // The picture's own pixels: the compositor's frame is drawn at them.
    const picture = this.host.picture();
    const output = { width: picture.width, height: picture.height };
    return { clip, mapping: layer ? pictureMapping(doc, layer, this.size, output) : null, picking, point: picking ? this.point : null, frames };
  }

  // The clip's layer on the frame under the playhead, asked again when the
  // document, the clip or that frame changes.
  private async followLayer(): Promise<void> {
    const doc = this.host.doc();
    const clipId = this.clipSelect.value;
    const key = `${doc.revision}:${clipId}:${this.host.playheadUs()}`;
    if (key === this.layerKey) return;
    this.layerKey = key;
    let layer: EvaluatedLayer | null = null;
    try {
      layer = clipId ? await this.host.layerAt(clipId) : null;
    } catch {
      // Not on the picture: the overlay says so when it is pressed.
    }
    if (this.layerKey !== key) return;
    this.layer = layer;
    this.overlay.refresh();
  }

  // A press on the preview: the point on the frame under the playhead.
  private pickOnPreview(at: { x: number; y: number } | null): void {
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    const layer = clip && this.layer?.clipId === clip.id ? this.layer : null;
    if (!clip || !layer || !at) return this.tell('offPicture', '', true);
    const times = frameTimes(this.host.doc(), clip);
    this.tell(null);
    this.setPoint(at.x, at.y, times[frameIndexAt(times, layer.sourceTimeUs)]);
  }

  private clipsKey(): string {
    const doc = this.host.doc();
    return JSON.stringify(this.videoClips().map((c) => [c.id, clipLabel(doc, c, this.language)]));
  }

  private t(key: TrackingKey, n?: string | number): string {
    return this.words.say((l) => trackingText(key, l, n), this.language);
  }

  private select(label: TrackingKey, id: string): HTMLSelectElement {
    const l = el('label', 'nle-field', this.root);
    el('span', '', l, this.t(label));
    const s = el('select', '', l);
    s.id = id;
    return s;
  }

  private tell(key: TrackingKey | null, detail?: string, failed = false, cause: string | null = null): void {
    tellOutcome(this.status, this.details, this.language, (shown) => (key ? this.t(key, shown) : ''), { detail, failed, cause });
  }

  // Called when the panel is shown: the clips, the models and what is stored.
  async open(): Promise<void> {
    this.fillClips();
    try {
      this.models = trackingModelsOf(await this.invoke('nle_tracking_models', {}));
    } catch (error) {
      this.models = [];
      this.tell('listFailed', errorText(error), true);
    }
    this.fillTrackers();
    this.render();
    await Promise.all([this.showClip(), this.listStored()]);
  }

  private videoClips() {
    const doc = this.host.doc();
    return sequenceTracks(doc)
      .filter((t) => t.kind === 'video')
      .flatMap((t) => t.clips)
      .filter((c) => (doc.assets[c.assetId] as { kind?: unknown } | undefined)?.kind === 'video');
  }

  private fillClips(): void {
    const chosen = this.clipSelect.value || this.host.selectedClip() || '';
    this.clipSelect.replaceChildren();
    const doc = this.host.doc();
    for (const c of this.videoClips()) el('option', '', this.clipSelect, clipLabel(doc, c, this.language)).value = c.id;
    if ([...this.clipSelect.options].some((o) => o.value === chosen)) this.clipSelect.value = chosen;
    this.listed = this.clipsKey();
  }

  private fillTrackers(): void {
    const chosen = this.whatSelect.value;
    this.whatSelect.replaceChildren();
    el('option', '', this.whatSelect, this.t('point')).value = 'point';
    for (const m of this.models) el('option', '', this.whatSelect, `${this.t(m.kind as TrackingKey)} — ${m.name}`).value = m.id;
    if ([...this.whatSelect.options].some((o) => o.value === chosen)) this.whatSelect.value = chosen;
  }

  private chosenModel(): TrackingModel | null {
    return this.models.find((m) => m.id === this.whatSelect.value) ?? null;
  }

  // The frame under the playhead in the picker when the playhead is on the
  // clip, else the clip's first frame; the point in its middle until the
  // person moves it. The playhead stays where the person left it. A frame
  // that cannot be read is said, with a way to try again; the point is
  // then chosen on the preview, never put anywhere by itself.
  private async showClip(): Promise<void> {
    while (this.stillReading) await this.stillReading;
    const doc = this.host.doc();
    const clip = clipOf(doc, this.clipSelect.value);
    const url = clip ? this.host.resourceFor(clip.assetId) : null;
    if (clip?.id !== this.stillClip) void this.loadSeries();
    void this.followLayer();
    if (!clip || !url) {
      [this.still, this.point, this.stillClip] = [null, null, ''];
      if (!clip) this.tell('noClip', '', true);
      return this.render();
    }
    if (clip.id !== this.stillClip) this.point = null;
    const us = stillFrameUs(doc, clip, this.host.playheadUs());
    [this.stillUs, this.stillClip] = [us, clip.id];
    let done!: () => void;
    this.stillReading = new Promise((resolve) => (done = resolve));
    try {
      const still = await readStill(doc, clip, url, this.players, us);
      const failedBefore = this.stillFailed;
      this.stillFailed = !still;
      this.still = still;
      if (still) {
        this.size = { width: still.width, height: still.height };
        if (!this.point?.chosen) this.point = { x: Math.round(still.width / 2), y: Math.round(still.height / 2), us, chosen: false };
        if (failedBefore) this.tell(null);
      } else {
        if (!this.point?.chosen) this.point = null;
        // The frame's time is the sentence's own word, not a refusal to be worded.
        const at = this.timelineText(clip, us);
        tellOutcome(this.status, this.details, this.language, () => this.t('stillFailed', at), { failed: true, cause: null });
      }
    } finally {
      this.stillReading = null;
      done();
    }
    this.render();
  }

  // The timeline's time of the asset's time `us` of a clip, as the clock reads it.
  private timelineText(clip: { timelineStartUs: number; sourceStartUs: number; speed: number }, us: number): string {
    const r = sequenceRate(this.host.doc());
    return timecode(clip.timelineStartUs + (us - clip.sourceStartUs) / (clip.speed || 1), r.numerator / r.denominator);
  }

  private pickAt(e: MouseEvent): void {
    if (!this.size.width) return;
    const r = this.picker.getBoundingClientRect();
    this.setPoint(((e.clientX - r.left) / r.width) * this.size.width, ((e.clientY - r.top) / r.height) * this.size.height, this.stillUs);
    this.picker.focus();
  }

  // A point chosen on the picker's frame or on the preview's picture, on
  // the frame of the asset's time `us`.
  private setPoint(x: number, y: number, us: number): void {
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    const doc = this.host.doc();
    const asset = clip ? (doc.assets[clip.assetId] as { width?: unknown; height?: unknown } | undefined) : undefined;
    const width = this.size.width || Number(asset?.width) || 0;
    const height = this.size.height || Number(asset?.height) || 0;
    if (!width || !height || this.chosenModel() || this.running) return;
    this.point = {
      x: Math.max(0, Math.min(width - 1, Math.round(x))),
      y: Math.max(0, Math.min(height - 1, Math.round(y))),
      us,
      chosen: true,
    };
    this.render();
  }

  // The stored series of the chosen clip's asset for what is chosen, drawn over the preview.
  private async loadSeries(): Promise<void> {
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    if (!clip || !this.host.saved()) {
      this.series = null;
      return this.overlay.refresh();
    }
    const kind = seriesKindOf(this.chosenModel()?.kind ?? 'point');
    try {
      const found = decodeSeries(await this.invoke('nle_tracking_load', { assetId: clip.assetId, kind, headerOnly: false }));
      const wanted = this.chosenModel()?.id ?? null;
      const same = found && (found.header.modelId ?? null) === wanted;
      this.series = same ? { assetId: clip.assetId, frames: found.frames } : null;
    } catch {
      // Nothing to draw; the stored list says why when it cannot be read.
      this.series = null;
    }
    this.overlay.refresh();
  }

  private nudge(e: KeyboardEvent): void {
    const step = e.shiftKey ? 10 : 1;
    const move: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    const d = move[e.key];
    if (!d || !this.point) return;
    e.preventDefault();
    this.point = {
      ...this.point,
      chosen: true,
      x: Math.max(0, Math.min(this.size.width - 1, this.point.x + d[0])),
      y: Math.max(0, Math.min(this.size.height - 1, this.point.y + d[1])),
    };
    this.render();
  }

  onProgress(job: JobProgress): void {
    if (!this.download || job.jobId !== this.download.jobId) return;
    this.download.job = job;
    if (!finished(job.phase)) return void (this.showDownload() || this.render());
    this.download = null;
    if (job.phase === 'failed') this.tell('downloadFailed', job.error ?? '', true, job.errorCause ?? null);
    else if (job.phase === 'cancelled') this.tell('downloadCancelled');
    else this.tell(null);
    void this.open();
  }

  private async startDownload(model: TrackingModel): Promise<void> {
    try {
      const job = jobOf<JobProgress>(await this.invoke('nle_download_tracking_model', { modelId: model.id }));
      this.download = { jobId: job.jobId, modelId: model.id, job };
      this.tell(null);
      this.onProgress(job);
      void this.follow(job.jobId);
    } catch (error) {
      this.tell('downloadFailed', errorText(error), true);
    }
    this.render();
  }

  // The job's record now and then besides its events, so that a missed
  // event does not leave the bar standing.
  private async follow(jobId: string): Promise<void> {
    while (this.download?.jobId === jobId) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      if (this.download?.jobId !== jobId) return;
      try {
        this.onProgress(jobOf<JobProgress>(await this.invoke('nle_get_job', { jobId })));
      } catch {
        // The events still carry it.
      }
    }
  }

  private async track(): Promise<void> {
    if (this.running) return;
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    if (!clip) return this.tell('noClip', '', true);
    if (!this.host.saved()) return this.tell('needsSave', '', true);
    const model = this.chosenModel();
    // A point is followed from where the person put it, never from a place of the program's choosing.
    if (!model && !this.point) return this.tell('noPoint', '', true);
    this.tell(null);
    try {
      const matte = model?.kind === 'person' && this.matteBox.checked;
      const done = await this.run(clip.id, model, model ? null : this.point, matte);
      this.tell(done.matte ? 'matteAdded' : 'tracked', String(done.frameCount));
    } catch (error) {
      if (error instanceof TrackingCancelled) this.tell('trackCancelled');
      else this.tell('trackFailed', errorText(error), true);
    }
  }

  // One run over the clip, shown in the panel, its series stored: the
  // panel's Track and the agent's tracking.track alike.
  async run(clipId: string, model: TrackingModel | null, point: { x: number; y: number; us?: number } | null, matte = false): Promise<TrackSummary> {
    if (this.running) throw new TrackingError('A tracking run is under way', 'BUSY');
    const clip = clipOf(this.host.doc(), clipId);
    if (!clip) throw new TrackingError(`Clip ${clipId} does not exist`, 'NOT_FOUND');
    const url = this.host.resourceFor(clip.assetId);
    if (!url) throw new TrackingError(`Asset ${clip.assetId} has no media`, 'UNAVAILABLE');
    [this.running, this.cancelRun] = [true, false];
    this.render();
    const pictures: Uint8Array[] = [];
    try {
      const bytes = model ? ((await this.invoke('nle_tracking_model_bytes', { modelId: model.id })) as ArrayBuffer) : null;
      const result = await runTracking({
        doc: this.host.doc(),
        clipId,
        tracker: model ? model.kind : 'point',
        modelId: model?.id ?? null,
        model: bytes,
        point,
        resourceUrl: url,
        host: this.players,
        cancelled: () => this.cancelRun,
        onFrame: (done, total) => this.showRun(done, total),
        onMatte: matte ? async (m, w, h) => void pictures.push(await matteJpeg(m, w, h)) : undefined,
      });
      await storeSeries(this.store, result, model?.id ?? null);
      this.series = { assetId: result.assetId, frames: result.frames };
      const summary: TrackSummary = { assetId: result.assetId, kind: result.kind, tracker: result.tracker, modelId: model?.id ?? null, frameCount: result.frameCount };
      if (matte && pictures.length > 0) {
        const lead = clip.sourceStartUs > 0 ? { picture: await matteJpeg(new Uint8Array(result.width * result.height), result.width, result.height), us: clip.sourceStartUs } : null;
        const movie = jpegMp4(pictures, result.width, result.height, frameRateOf(this.host.doc(), clip.assetId), lead);
        const made: MatteReply = await uploadMatte(this.invoke, this.store, result.assetId, movie);
        if (typeof made.probe.path === 'string') await this.host.admitMatte({ path: made.probe.path, resourceUrl: made.resourceUrl }, clipId);
        summary.matte = made.probe.path ?? null;
      }
      return summary;
    } finally {
      this.running = false;
      this.progressRow.replaceChildren();
      this.render();
      void this.listStored();
    }
  }

  // The catalogue's models as the program lists them now.
  async catalogue(): Promise<TrackingModel[]> {
    this.models = trackingModelsOf(await this.invoke('nle_tracking_models', {}));
    this.fillTrackers();
    this.render();
    return this.models;
  }

  private showRun(done: number, total: number): void {
    if (!this.runRow?.shown) {
      this.progressRow.replaceChildren();
      this.runRow = new ProgressRow(this.progressRow, this.t('cancel'), () => (this.cancelRun = true));
    }
    this.runRow.show(done, total, this.t('tracking', `${done} / ${total}`));
  }

  // The download's row brought up to date where it stands; false when it
  // has none on the page.
  private showDownload(): boolean {
    if (!this.download || !this.downloadRow?.shown) return false;
    const percent = percentOf(this.download.job);
    this.downloadRow.show(percent, 100, this.t('downloading', percent));
    return true;
  }

  private async listStored(): Promise<void> {
    this.storedList.replaceChildren();
    if (!this.host.saved()) return void el('li', '', this.storedList, this.t('needsSave'));
    try {
      const list = (await this.invoke('nle_tracking_list', {})) as { assetId: string; kind: string; byteLength: number }[];
      const doc = this.host.doc();
      const trackers = await Promise.all(list.map((s) =>
        this.invoke('nle_tracking_load', { assetId: s.assetId, kind: s.kind, headerOnly: true }).then(trackerOfHeader, () => null)));
      this.storedList.replaceChildren();
      for (const [i, s] of list.entries()) {
        const li = el('li', '', this.storedList, seriesLabel(doc, s, trackers[i], this.language));
        li.dataset.tracker = trackers[i] ?? '';
        li.dataset.asset = s.assetId;
        li.dataset.kind = s.kind;
      }
      if (list.length === 0) el('li', '', this.storedList, this.t('none'));
    } catch (error) {
      el('li', 'nle-error', this.storedList, errorText(error));
    }
  }

  private render(): void {
    this.overlay.refresh();
    const model = this.chosenModel();
    this.modelRow.replaceChildren();
    if (model && !model.downloaded) {
      if (this.download?.modelId === model.id) {
        const job = this.download.jobId;
        this.downloadRow = new ProgressRow(this.modelRow, this.t('cancel'), () =>
          void this.invoke('nle_cancel_job', { jobId: job }).catch((e) => this.tell('downloadFailed', errorText(e), true)));
        this.showDownload();
      } else {
        el('span', 'nle-model-size', this.modelRow, this.t('megabytes', megabytes(model.byteLength)));
        button('', this.t('download'), this.modelRow, () => void this.startDownload(model), `${this.t('download')}: ${model.name}`).id = 'nle-tracking-download';
      }
    }
    const pointMode = !model;
    this.picker.hidden = !pointMode || !this.still;
    this.pointText.hidden = !pointMode || !this.point;
    this.pickHint.hidden = !pointMode;
    this.matteRow.hidden = model?.kind !== 'person';
    const clip = clipOf(this.host.doc(), this.clipSelect.value);
    if (this.point && clip) this.pointText.textContent = this.t('at', `${this.point.x}, ${this.point.y} · ${this.timelineText(clip, this.point.us)}`);
    this.retryButton.hidden = !pointMode || !this.stillFailed || this.running;
    this.trackButton.disabled = this.running || !this.clipSelect.value || (!!model && !model.downloaded);
    this.drawPicker();
  }

  private drawPicker(): void {
    if (!this.still || this.picker.hidden) return;
    const width = Math.min(this.size.width, 320);
    const scale = width / this.size.width;
    [this.picker.width, this.picker.height] = [width, Math.round(this.size.height * scale)];
    const ctx = this.picker.getContext('2d');
    if (!ctx) return;
    ctx.drawImage(this.still, 0, 0, this.picker.width, this.picker.height);
    if (!this.point) return;
    const [x, y] = [this.point.x * scale, this.point.y * scale];
    ctx.strokeStyle = getComputedStyle(this.root).getPropertyValue('--nle-tracking-mark').trim() || '#ff3b6b';
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(x, y, 8, 0, Math.PI * 2);
    ctx.moveTo(x - 12, y);
    ctx.lineTo(x + 12, y);
    ctx.moveTo(x, y - 12);
    ctx.lineTo(x, y + 12);
    ctx.stroke();
  }
}
