// Saves run one after another; each is built on a fresh copy of the stored
// settings with the pending edits laid over it. Only the newest save's
// outcome reaches the page.
import type { Json } from '../bridge';
import { PendingEdits, isObject, type JsonObject } from './record';
import { errorText } from '../shared/error-text';

export interface SaverPorts {
  getSettings(): Promise<Json>;
  saveSettings(record: JsonObject): Promise<void>;
}

export type SaveOutcome =
  | { kind: 'saved'; record: JsonObject }
  | { kind: 'failed'; record: JsonObject | undefined; message: string };

export class SettingsSaver {
  private tail: Promise<unknown> = Promise.resolve();
  private latest = 0;
  readonly edits = new PendingEdits();

  constructor(
    private readonly ports: SaverPorts,
    private readonly onOutcome: (outcome: SaveOutcome) => void,
  ) {}

  // Queues a save of everything the user changed. The promise settles with
  // this save's outcome, or undefined when a newer save superseded it.
  // A queued save whose turn comes after a newer one was asked for is
  // skipped: the newer one takes every edit made so far, and a slider held
  // down on a slow disk would otherwise leave a backlog of whole-file writes.
  save(): Promise<SaveOutcome | undefined> {
    const number = ++this.latest;
    const run = this.tail.then(() => (number === this.latest ? this.run() : undefined));
    this.tail = run.catch(() => undefined);
    return run.then((outcome) => {
      if (number !== this.latest || outcome === undefined) return undefined;
      this.onOutcome(outcome);
      return outcome;
    });
  }

  private async run(): Promise<SaveOutcome> {
    let record: JsonObject | undefined;
    try {
      const fresh = await this.ports.getSettings();
      if (!isObject(fresh)) throw 'settings are unavailable';
      const edits = this.edits.snapshot();
      record = this.edits.applyTo(fresh, edits);
      await this.ports.saveSettings(record);
      this.edits.settle(edits);
      return { kind: 'saved', record };
    } catch (error) {
      return { kind: 'failed', record, message: errorText(error) };
    }
  }
}

