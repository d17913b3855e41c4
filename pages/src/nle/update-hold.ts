// While an update preparation runs, the montage stays as it was saved for
// it: an edit made after the save would be lost when the update installs,
// and one made before the acknowledgement would spoil the revision the
// program expects. Editing is held from the request ("vexlo:update-prepare")
// until the program drops that preparation ("vexlo:nle-update-cancel"); the
// same cancel may come more than once, and a request that comes after its
// own cancel holds nothing.
import type { EventHandler, Json, UnlistenFn } from '../bridge';
import { CANCEL_EVENT, PREPARE_EVENT } from '../shared/update-preparation';
import type { Language } from './texts';

const HELD: Record<Language, string> = {
  ru: 'Устанавливается обновление: монтаж сохранён, правка вернётся, если обновление отменят',
  uk: 'Встановлюється оновлення: монтаж збережено, редагування повернеться, якщо оновлення скасують',
  en: 'An update is being installed: the montage is saved, and editing comes back if the update is cancelled',
};

export function heldText(language: Language): string {
  return HELD[language];
}

function operationOf(payload: Json): string | null {
  const id = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.operationId : undefined;
  return typeof id === 'string' && id.length > 0 && id.length <= 128 ? id : null;
}

export class UpdateHold {
  private operation: string | null = null;
  private readonly dropped = new Set<string>();

  // `changed` hears every start and end of a hold.
  constructor(private readonly changed: (held: boolean) => void) {}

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
    void listen(CANCEL_EVENT, (payload) => this.end(payload)).catch(() => undefined);
  }
}
