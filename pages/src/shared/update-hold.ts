// While an update preparation runs, a page's document stays as it was
// saved for it: an edit made after the save would be lost when the update
// installs, and one made before the acknowledgement would spoil the revision
// the program expects. Editing is held from the request
// ("vexlo:update-prepare") until the program drops that preparation (its
// cancel event for the page's window: "vexlo:nle-update-cancel" for the
// editor, "vexlo:sticker-db-cancel" for the settings window); the same
// cancel may come more than once, and a request that comes after its own
// cancel holds nothing.
import type { EventHandler, Json, UnlistenFn } from '../bridge';
import { CANCEL_EVENT, PREPARE_EVENT } from './update-preparation';

function operationOf(payload: Json): string | null {
  const id = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.operationId : undefined;
  return typeof id === 'string' && id.length > 0 && id.length <= 128 ? id : null;
}

export class UpdateHold {
  private operation: string | null = null;
  private readonly dropped = new Set<string>();

  // `changed` hears every start and end of a hold; `cancelEvent` is the
  // cancel the program sends the page's window.
  constructor(
    private readonly changed: (held: boolean) => void,
    private readonly cancelEvent: string = CANCEL_EVENT,
  ) {}

  held(): boolean {
    return this.operation !== null;
  }

  begin(payload: Json): void {
    const id = operationOf(payload);
    if (id === null || this.dropped.has(id) || this.operation === id) return;
    this.operation = id;
    this.changed(true);
  }

  end(payload: Json): void {
    const id = operationOf(payload);
    if (id === null) return;
    this.dropped.add(id);
    if (this.operation !== id) return;
    this.operation = null;
    this.changed(false);
  }

  listen(listen: (event: string, handler: EventHandler) => Promise<UnlistenFn>): void {
    void listen(PREPARE_EVENT, (payload) => this.begin(payload)).catch(() => undefined);
    void listen(this.cancelEvent, (payload) => this.end(payload)).catch(() => undefined);
  }
}
