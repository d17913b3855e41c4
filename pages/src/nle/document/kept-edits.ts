// A write the disk refuses loses nothing the person did: the document stays
// in the page, the person is told once in one sentence, and the page writes
// it again now and then until the disk takes it. An owner whose files were
// changed outside the editor cannot write at all; the person is told that.
import { refusalCause, refusalCode } from '../../shared/error-text';

export type WriteFault = 'diskFull' | 'recoveryRequired';

// The owner's codes for a document that waits for recovery.
const RECOVERY_CODES: readonly string[] = ['NLE_UPDATE_RECOVERY_REQUIRED', 'NLE_UPDATE_EXTERNAL_CHANGE'];

// A full disk as the program names the cause of a failed write, and an owner
// that waits for recovery by its code.
export function writeFault(error: unknown): WriteFault | null {
  if (RECOVERY_CODES.includes(refusalCode(error))) return 'recoveryRequired';
  if (refusalCause(error) === 'diskFull') return 'diskFull';
  return null;
}

// What the retries need of the editing session.
export interface KeptWrites {
  retryKept(): Promise<void>;
}

export const RETRY_EVERY_MS = 5000;

export class KeptEdits {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly session: KeptWrites,
    private readonly tell: (state: WriteFault | 'written') => void,
    private readonly everyMs = RETRY_EVERY_MS,
  ) {}

  // True when the failure is one of these two, and it was told.
  failed(error: unknown): boolean {
    const fault = writeFault(error);
    if (fault === null) return false;
    this.tell(fault);
    if (fault === 'diskFull') this.schedule();
    return true;
  }

  pending(): boolean {
    return this.timer !== undefined;
  }

  stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    if (this.timer !== undefined) return;
    this.timer = setTimeout(() => void this.retry(), this.everyMs);
  }

  // Until the disk takes the document; any other refusal (the document was
  // left, its owner waits for recovery) ends the retries.
  private async retry(): Promise<void> {
    try {
      await this.session.retryKept();
      this.timer = undefined;
      this.tell('written');
    } catch (error) {
      this.timer = undefined;
      if (writeFault(error) === 'diskFull') this.schedule();
      else this.failed(error);
    }
  }
}
