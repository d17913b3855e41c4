// The editor's one editing interface. Every edit — a key, the mouse, an
// agent — is one request here: it names its scope, may name the revision it
// expects and an operation id that makes a repeat harmless, and gives one
// new revision, one undo step, one `nle_update_changed` and one recovery
// journal line. Requests run one after another, so a navigation or a save
// that waits for `idle()` sees every edit the page has shown already written.
import { clone, type NleDocument } from './document';
import { journalCovers, patchesBetween } from './document-patches';
import { errorText, refusalCode } from '../../shared/error-text';
import type { Invoker } from '../../bridge';

export type Invoke = Invoker;

export interface EditRequest {
  scope: string;
  expectedRevision?: number;
  operationId?: string;
  apply(doc: NleDocument): NleDocument;
}

export interface EditResult {
  revision: number;
  changed: boolean;
}

export class EditError extends Error {
  constructor(readonly code: string, message: string) {
    super(message);
    this.name = 'EditError';
  }
}

// After this many journal lines the whole document is checkpointed, which
// also empties the journal, so that opening never replays a long tail.
export const CHECKPOINT_EVERY = 50;
// The program's answer to a change once the package the montage was opened
// from is no longer at its path (renamed, trashed, deleted or replaced).
export const PACKAGE_GONE = 'NLE_UPDATE_PACKAGE_GONE';
const REMEMBERED_OPERATIONS = 256;

export class EditSession {
  private undoStack: NleDocument[] = [];
  private redoStack: NleDocument[] = [];
  private chain: Promise<unknown> = Promise.resolve();
  private readonly operations = new Map<string, EditResult>();
  private linesSinceCheckpoint = 0;
  private busyCount = 0;
  journalFailed = false;
  // A save that failed: the project file lags the page until a retry.
  saveFailed = false;
  // The revision the project file last took, by opening or by a save.
  savedRevision: number;
  // While set, every edit is refused with this text (an update is being
  // installed over the saved montage).
  held: string | null = null;
  onChange: (doc: NleDocument, scope: string) => void = () => {};
  onJournal: (ok: boolean, error?: unknown) => void = () => {};
  // The package went away while open and the montage now lives in a
  // recovery package of its own (offered again after a restart).
  // `from`: the package's path as it was opened.
  onPackageGone: (from: string) => void = () => {};

  private constructor(
    private readonly invoke: Invoke,
    public doc: NleDocument,
    public ownerId: string,
    public projectPath: string,
    public privateRecovery: boolean,
  ) {
    this.savedRevision = doc.revision;
  }

  // Binds the document to an owner: with a package path, that package's;
  // without one the native side makes a private recovery package at once,
  // so even a montage never saved can be recovered.
  static async mount(invoke: Invoke, doc: NleDocument, projectPath: string | null): Promise<EditSession> {
    const ownerId = (await invoke('nle_update_mount', {
      projectPath,
      generation: doc.revision,
      document: doc,
      committed: true,
    })) as string;
    const path = projectPath ?? (await recoveryPackageOf(invoke, doc.id));
    return new EditSession(invoke, doc, String(ownerId), path, projectPath === null);
  }

  // Whether the program answers the owner's current document, given again,
  // with the package gone (any other answer: it is not).
  private async packageGone(doc: NleDocument): Promise<boolean> {
    try {
      await this.invoke('nle_update_changed', { ownerId: this.ownerId, generation: doc.revision, document: doc, committed: true });
      return false;
    } catch (error) {
      return refusalCode(error) === PACKAGE_GONE;
    }
  }

  // The montage, at `next`, mounted without a package: the program keeps
  // it in a recovery package of its own, which later runs offer again.
  private async keepInRecovery(next: NleDocument): Promise<string> {
    const from = this.projectPath;
    const ownerId = await this.invoke('nle_update_mount', { projectPath: null, generation: next.revision, document: next, committed: true });
    this.projectPath = await recoveryPackageOf(this.invoke, next.id);
    this.ownerId = String(ownerId);
    this.privateRecovery = true;
    // Every line the journal held went with the package.
    this.linesSinceCheckpoint = 0;
    this.journalFailed = false;
    return from;
  }

  get revision(): number {
    return this.doc.revision;
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  busy(): boolean {
    return this.busyCount > 0;
  }

  // Resolves once every request made so far has finished.
  idle(): Promise<void> {
    return this.chain.then(
      () => undefined,
      () => undefined,
    );
  }

  edit(request: EditRequest): Promise<EditResult> {
    return this.enqueue(() => this.run(request, 'edit'));
  }

  undo(operationId?: string): Promise<EditResult> {
    return this.enqueue(() => {
      const previous = this.undoStack[this.undoStack.length - 1];
      if (!previous) return Promise.resolve({ revision: this.revision, changed: false });
      return this.run({ scope: 'history', operationId, apply: () => previous }, 'undo');
    });
  }

  redo(operationId?: string): Promise<EditResult> {
    return this.enqueue(() => {
      const next = this.redoStack[this.redoStack.length - 1];
      if (!next) return Promise.resolve({ revision: this.revision, changed: false });
      return this.run({ scope: 'history', operationId, apply: () => next }, 'redo');
    });
  }

  // Writes the document to the package's project file, then folds the
  // journal into a checkpoint of the same revision: every line it held is
  // in the saved file now, and opening need replay none of them.
  save(): Promise<void> {
    return this.enqueue(async () => {
      const saved = this.doc;
      try {
        await this.invoke('nle_save_project', { projectPath: this.projectPath, document: saved });
      } catch (error) {
        // A package gone from its path is no failed write: the montage moves
        // to a recovery package of its own, as the next edit would move it.
        if (!this.privateRecovery && (await this.packageGone(saved))) {
          this.onPackageGone(await this.keepInRecovery(saved));
          throw new EditError(PACKAGE_GONE, errorText(error));
        }
        this.saveFailed = true;
        throw error;
      }
      this.saveFailed = false;
      this.savedRevision = saved.revision;
      await this.invoke('nle_checkpoint_project', { projectPath: this.projectPath, document: this.doc });
      this.linesSinceCheckpoint = 0;
      this.journalFailed = false;
    });
  }

  // Writes again what failed writes left only in the page: the project file
  // when a save failed, and the whole document as a checkpoint. Rejects
  // with the failure while the disk still refuses.
  retryKept(): Promise<void> {
    return this.enqueue(async () => {
      if (!this.saveFailed && !this.journalFailed) return;
      if (this.saveFailed) await this.invoke('nle_save_project', { projectPath: this.projectPath, document: this.doc });
      this.saveFailed = false;
      await this.invoke('nle_checkpoint_project', { projectPath: this.projectPath, document: this.doc });
      this.linesSinceCheckpoint = 0;
      this.journalFailed = false;
    });
  }

  // Ends the document before the page leaves it: written to the package's
  // project file, then the owner retired, so the window can mount another.
  close(): Promise<void> {
    return this.enqueue(async () => {
      await this.invoke('nle_update_save', { ownerId: this.ownerId, generation: this.revision, document: this.doc });
      await this.invoke('nle_update_retire', { ownerId: this.ownerId });
    });
  }

  // The update preparation's save at the revision it expects.
  prepare(operationId: string, expectedRevision: number): Promise<{ savedRevision: number }> {
    return this.enqueue(async () => {
      if (this.revision !== expectedRevision) throw new EditError('STALE_REVISION', 'the document moved on');
      await this.invoke('nle_update_prepare', {
        ownerId: this.ownerId,
        operationId,
        generation: this.revision,
        document: this.doc,
      });
      this.savedRevision = this.revision;
      return { savedRevision: this.revision };
    });
  }

  private enqueue<T>(work: () => Promise<T>): Promise<T> {
    this.busyCount++;
    const result = this.chain.then(work, work);
    this.chain = result.then(
      () => undefined,
      () => undefined,
    );
    return result.finally(() => this.busyCount--);
  }

  private async run(request: EditRequest, kind: 'edit' | 'undo' | 'redo'): Promise<EditResult> {
    if (this.held !== null) throw new EditError('UPDATE_PREPARING', this.held);
    if (request.operationId !== undefined) {
      const earlier = this.operations.get(request.operationId);
      if (earlier) return earlier;
    }
    if (request.expectedRevision !== undefined && request.expectedRevision !== this.revision)
      throw new EditError('STALE_REVISION', `expected revision ${request.expectedRevision}, the document is at ${this.revision}`);
    const before = this.doc;
    let applied: NleDocument;
    try {
      applied = request.apply(before);
    } catch (error) {
      throw new EditError('EDIT_INVALID', errorText(error));
    }
    if (applied === before || JSON.stringify({ ...applied, revision: 0 }) === JSON.stringify({ ...before, revision: 0 })) {
      const unchanged = { revision: this.revision, changed: false };
      this.remember(request.operationId, unchanged);
      return unchanged;
    }
    const next = clone(applied);
    next.revision = before.revision + 1;
    let gone: string | null = null;
    try {
      await this.invoke('nle_update_changed', { ownerId: this.ownerId, generation: next.revision, document: next, committed: true });
    } catch (error) {
      if (refusalCode(error) !== PACKAGE_GONE) throw new EditError('EDIT_REFUSED', errorText(error));
      try {
        gone = await this.keepInRecovery(next);
      } catch (kept) {
        throw new EditError('EDIT_REFUSED', errorText(kept));
      }
    }
    if (kind === 'edit') {
      this.undoStack.push(before);
      this.redoStack = [];
    } else if (kind === 'undo') {
      this.undoStack.pop();
      this.redoStack.push(before);
    } else {
      this.redoStack.pop();
      this.undoStack.push(before);
    }
    this.doc = next;
    const result = { revision: next.revision, changed: true };
    this.remember(request.operationId, result);
    this.onChange(next, request.scope);
    if (gone !== null) this.onPackageGone(gone);
    await this.journal(before, next);
    return result;
  }

  private remember(operationId: string | undefined, result: EditResult): void {
    if (operationId === undefined) return;
    this.operations.set(operationId, result);
    if (this.operations.size > REMEMBERED_OPERATIONS) this.operations.delete(this.operations.keys().next().value as string);
  }

  // One journal line for the edit; a checkpoint instead when the journal
  // cannot carry the change, is long, or a line failed before.
  private async journal(before: NleDocument, next: NleDocument): Promise<void> {
    const line = journalCovers(before, next) && !this.journalFailed && this.linesSinceCheckpoint < CHECKPOINT_EVERY;
    if (line) {
      try {
        await this.invoke('nle_append_recovery_journal', {
          projectPath: this.projectPath,
          revision: next.revision,
          patches: patchesBetween(before, next),
        });
        this.linesSinceCheckpoint++;
        this.onJournal(true);
        return;
      } catch {
        // A lost line breaks the replay of every later one: the checkpoint
        // below writes the whole document instead.
      }
    }
    try {
      await this.invoke('nle_checkpoint_project', { projectPath: this.projectPath, document: next });
      this.linesSinceCheckpoint = 0;
      this.journalFailed = false;
      this.onJournal(true);
    } catch (error) {
      this.journalFailed = true;
      this.onJournal(false, error);
    }
  }
}

// Leaves the open document only once every edit shown is written: each is
// in the journal already, and closing saves the document and retires its
// owner so that the window can mount the next one. Only when both the
// journal and the save failed could anything be lost, and only then is the
// user asked.
export async function leaveDocument(session: EditSession, ask: () => boolean): Promise<boolean> {
  await session.idle();
  try {
    await session.close();
  } catch {
    if (session.journalFailed) return ask();
  }
  return true;
}

// The recovery package the program made for document `id`.
async function recoveryPackageOf(invoke: Invoke, id: string): Promise<string> {
  const list = (await invoke('nle_list_private_recovery', {})) as { documentId?: unknown; projectPath?: unknown }[];
  const mine = Array.isArray(list) ? list.find((item) => item.documentId === id) : undefined;
  if (!mine || typeof mine.projectPath !== 'string') throw new EditError('NO_RECOVERY_PACKAGE', 'the private recovery package was not found');
  return mine.projectPath;
}
