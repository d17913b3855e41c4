// The updater panel's conversation with the native side: it polls the two
// statuses, runs the user's actions, and hands a saved preparation it began
// over to the installation. No DOM here; the panel draws what it reports.
import type { Json, Invoker } from '../bridge';
import { downloadStatusOf, preparationStatusOf, updaterView, type DownloadStatus, type PanelRoad, type PreparationStatus, type UpdaterView } from './updater-model';
import { refusalCode } from '../shared/error-text';
import { refusalOf, type Refusal } from './updater-refusal';

export type Invoke = Invoker;

export interface RoadState {
  view: UpdaterView;
  // The last refusal, shown until the next action.
  refusal: Refusal | null;
  // An action is on its way: the buttons wait for its answer.
  busy: boolean;
}

const NOT_CONFIGURED = 'UPDATE_DOWNLOAD_NOT_CONFIGURED';
// Native work still runs (an import's media analysis, a save, a proxy):
// no preparation may begin until it ends, which it does by itself.
export const WORK_STILL_RUNNING = 'UPDATE_PREPARATION_ResourceBusy';

export class UpdaterRoad {
  private download: DownloadStatus | undefined;
  private preparation: PreparationStatus | undefined;
  private readonly road: PanelRoad = { operation: null, handedOver: false };
  private refusal: Refusal | null = null;
  private busy = false;
  // A hand-over refused for this operation is not tried again by itself.
  private refusedOperation: string | null = null;
  // The person pressed Install while native work still ran: each poll
  // tries the preparation again until it begins, so one press is enough.
  private installWanted = false;

  // Told of every change; the panel shown now points it at its own drawing.
  changed: (state: RoadState) => void;

  constructor(private readonly invoke: Invoke, changed: (state: RoadState) => void = () => {}) {
    this.changed = changed;
  }

  state(): RoadState {
    return { view: updaterView(this.download, this.preparation, this.road), refusal: this.refusal, busy: this.busy };
  }

  // One poll of both statuses; a saved preparation of ours is handed over,
  // and an Install refused only by running work is pressed again.
  async refresh(poll = true): Promise<RoadState> {
    try {
      this.download = downloadStatusOf((await this.invoke('official_update_download_status')) as Json);
    } catch (e) {
      const reason = refusalOf(e);
      this.download = reason.code === NOT_CONFIGURED ? { ...emptyDownload(), state: 'notConfigured' } : undefined;
      if (reason.code !== NOT_CONFIGURED) this.refusal = reason;
    }
    const state = this.download?.state;
    if (state !== undefined && state !== 'notConfigured') {
      try {
        this.preparation = preparationStatusOf((await this.invoke('update_preparation_status')) as Json);
      } catch (e) {
        this.preparation = undefined;
        this.refusal = refusalOf(e);
      }
    }
    const now = this.state();
    if (now.view.handOver && !this.busy && this.refusedOperation !== this.road.operation) return this.handOver();
    if (this.installWanted && now.view.primary !== 'install') this.installWanted = false;
    if (poll && this.installWanted && !this.busy) return this.beginPreparation();
    this.changed(now);
    return now;
  }

  // The button of the moment: check, download, or install and restart.
  press(): Promise<RoadState> {
    const primary = this.state().view.primary;
    if (primary === 'check' || primary === 'download') return this.act(() => this.invoke('official_update_download_check'));
    if (primary === 'install') return this.beginPreparation();
    return this.refresh();
  }

  private beginPreparation(): Promise<RoadState> {
    return this.act(async () => {
      this.installWanted = false;
      try {
        const operation = await this.invoke('update_preparation_begin');
        if (typeof operation === 'string') this.road.operation = operation;
      } catch (e) {
        this.installWanted = refusalCode(e) === WORK_STILL_RUNNING;
        throw e;
      }
    });
  }

  cancel(): Promise<RoadState> {
    const cancel = this.state().view.cancel;
    if (cancel === 'download' && this.download)
      return this.act(() => this.invoke('official_update_download_cancel', { generation: this.download?.generation ?? 0 }));
    if (cancel === 'preparation' && this.preparation?.operationId) {
      const operationId = this.preparation.operationId;
      return this.act(() => this.invoke('update_preparation_cancel', { operationId }));
    }
    return this.refresh();
  }

  private async handOver(): Promise<RoadState> {
    const operation = this.road.operation;
    // The view offers the hand-over only for a preparation of ours.
    if (operation === null) return this.state();
    this.road.handedOver = true;
    this.refusal = null;
    this.changed(this.state());
    try {
      // On success the program hands itself to the installation and ends.
      await this.invoke('official_update_install_ready', { operationId: operation });
    } catch (e) {
      this.road.handedOver = false;
      this.refusedOperation = operation;
      this.refusal = refusalOf(e);
    }
    return this.refresh();
  }

  private async act(step: () => Promise<unknown>): Promise<RoadState> {
    if (this.busy) return this.state();
    this.busy = true;
    this.refusal = null;
    this.changed(this.state());
    try {
      await step();
    } catch (e) {
      this.refusal = refusalOf(e);
    } finally {
      this.busy = false;
    }
    return this.refresh(false);
  }
}

function emptyDownload(): DownloadStatus {
  return { state: 'idle', generation: 0, version: null, bytes: null, receivedBytes: 0, totalBytes: null };
}
