// The pages' side of an update preparation: when the native side asks
// ("vexlo:update-prepare"), every document a page holds saves at the
// revision the native side expects, and each is acknowledged through
// `update_preparation_ack` — all true, or, after any failure, all false.
// The editor window is also sent a drain challenge (`closeOperationId`):
// once its one document is saved its renderer writes nothing more, and the
// challenge goes back through `nle_renderer_update_ack` before the native
// side will take that document's acknowledgement.
import { invoke, listen, type EventHandler, type Json, type UnlistenFn, type CommandName, type Invoker } from '../bridge';

export const PREPARE_EVENT = 'vexlo:update-prepare';
export const PREPARATION_DEADLINE_MS = 25000;
export const RENDERER_ACK_COMMAND = 'nle_renderer_update_ack';
export const CANCEL_EVENT = 'vexlo:nle-update-cancel';
const ID_LIMIT = 128;

export type PreparationCode = 'invalid_request' | 'cancelled' | 'timeout' | 'busy' | 'stale_revision' | 'save_failed';

export class UpdatePreparationError extends Error {
  constructor(readonly code: PreparationCode, readonly participantId?: string) {
    super(`Update preparation ${code}` + (participantId !== undefined ? `: ${participantId}` : ''));
    this.name = 'UpdatePreparationError';
  }
}

// One document a page holds while it is open.
export interface UpdateParticipant {
  id: string;
  revision(): number;
  busy?(): boolean;
  prepare(request: { operationId: string; expectedRevision: number; signal: AbortSignal }): Promise<{ savedRevision: number }>;
}
export type ParticipantHolder = () => readonly UpdateParticipant[];

export interface PreparationDeps {
  invoke: Invoker;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
  log?(error: unknown): void;
  deadlineMs?: number;
}

interface Named {
  id: string;
  revision: number;
}

const isId = (v: unknown): v is string => typeof v === 'string' && v.length > 0 && v.length <= ID_LIMIT;
const isRevision = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

interface Checked {
  operationId: string;
  named: Named[];
  // The renderer's drain challenge, for the one document it is sent with.
  closeOperationId: string | null;
}

// The participants the request names, checked against those held.
function checkedRequest(payload: Json, held: readonly UpdateParticipant[]): Checked {
  const request = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload : {};
  const operationId = request.operationId;
  const list = request.participants;
  const close = request.closeOperationId ?? null;
  if (!isId(operationId) || !Array.isArray(list) || list.length === 0) throw new UpdatePreparationError('invalid_request');
  if (close !== null && (!isId(close) || list.length !== 1)) throw new UpdatePreparationError('invalid_request');
  const seen = new Set<string>();
  const named: Named[] = [];
  for (const item of list) {
    const entry = item && typeof item === 'object' && !Array.isArray(item) ? item : {};
    const id = entry.id;
    if (!isId(id)) throw new UpdatePreparationError('invalid_request');
    if (seen.has(id) || !isRevision(entry.revision) || !held.some((p) => p.id === id))
      throw new UpdatePreparationError('invalid_request', id);
    seen.add(id);
    named.push({ id, revision: entry.revision });
  }
  if (named.length !== held.length) throw new UpdatePreparationError('invalid_request');
  return { operationId, named, closeOperationId: close };
}

// Every participant the request names, for the acknowledgements of a
// failure: those whose id can be sent at all.
function namedLoosely(payload: Json): { operationId: string; named: Named[] } {
  const request = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload : {};
  const operationId = typeof request.operationId === 'string' ? request.operationId : '';
  const list = Array.isArray(request.participants) ? request.participants : [];
  const named: Named[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object' || Array.isArray(item) || typeof item.id !== 'string') continue;
    named.push({ id: item.id, revision: isRevision(item.revision) ? item.revision : 0 });
  }
  return { operationId, named };
}

function checkReady(participant: UpdateParticipant, expected: number): void {
  if (participant.busy?.()) throw new UpdatePreparationError('busy', participant.id);
  if (participant.revision() !== expected) throw new UpdatePreparationError('stale_revision', participant.id);
}

// Saves every named participant; rejects with the first failure, else
// gives the request's participants in its order.
export async function prepareParticipants(
  payload: Json,
  held: readonly UpdateParticipant[],
  deadlineMs = PREPARATION_DEADLINE_MS,
  cancel?: AbortSignal,
): Promise<Checked> {
  const checked = checkedRequest(payload, held);
  const { operationId, named } = checked;
  const byId = new Map(held.map((p) => [p.id, p]));
  const saves = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new UpdatePreparationError('timeout')), deadlineMs);
    cancel?.addEventListener('abort', () => reject(new UpdatePreparationError('cancelled')), { once: true });
  });
  const work = (async () => {
    for (const { id, revision } of named) checkReady(byId.get(id)!, revision);
    await Promise.all(
      named.map(async ({ id, revision }) => {
        const participant = byId.get(id)!;
        let saved: { savedRevision: number };
        try {
          saved = await participant.prepare({ operationId, expectedRevision: revision, signal: saves.signal });
        } catch {
          throw new UpdatePreparationError('save_failed', id);
        }
        if (saved?.savedRevision !== revision) throw new UpdatePreparationError('save_failed', id);
        checkReady(participant, revision);
      }),
    );
    for (const { id, revision } of named) checkReady(byId.get(id)!, revision);
  })();
  try {
    await Promise.race([work, stop]);
    return checked;
  } catch (error) {
    saves.abort();
    work.catch(() => undefined);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export class UpdatePreparation {
  private readonly holders = new Set<ParticipantHolder>();
  private listening = false;
  // Operations the native side dropped; they never resume, so a request of
  // one still queued behind its cancel is not answered.
  private readonly cancelled = new Set<string>();

  constructor(private readonly deps: PreparationDeps) {}

  // The holder offers its documents until `signal` fires.
  register(holder: ParticipantHolder, signal: AbortSignal): void {
    if (signal.aborted) return;
    this.holders.add(holder);
    signal.addEventListener('abort', () => this.holders.delete(holder), { once: true });
    if (!this.listening) {
      this.listening = true;
      void this.deps.listen(CANCEL_EVENT, (payload) => this.cancel(payload));
      void this.deps.listen(PREPARE_EVENT, (payload) => void this.handle(payload));
    }
  }

  participants(): UpdateParticipant[] {
    return [...this.holders].flatMap((holder) => [...holder()]);
  }

  // The same cancel may come more than once.
  cancel(payload: Json): void {
    const operationId = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.operationId : undefined;
    if (isId(operationId)) this.cancelled.add(operationId);
  }

  async handle(payload: Json, cancel?: AbortSignal): Promise<boolean> {
    const asked = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.operationId : undefined;
    if (typeof asked === 'string' && this.cancelled.has(asked)) return false;
    let prepared: Checked;
    try {
      prepared = await prepareParticipants(payload, this.participants(), this.deps.deadlineMs, cancel);
      if (prepared.closeOperationId !== null) {
        const [{ id, revision }] = prepared.named;
        await this.deps.invoke(RENDERER_ACK_COMMAND, {
          operationId: prepared.operationId,
          participantId: id,
          revision,
          closeOperationId: prepared.closeOperationId,
        });
      }
    } catch (error) {
      const { operationId, named } = namedLoosely(payload);
      await Promise.allSettled(named.map((p) => this.ack(operationId, p, false)));
      (this.deps.log ?? console.error)(error);
      return false;
    }
    const { operationId, named } = prepared;
    for (const p of named) await this.ack(operationId, p, true).catch((error) => (this.deps.log ?? console.error)(error));
    return true;
  }

  private ack(operationId: string, p: Named, success: boolean): Promise<unknown> {
    return this.deps.invoke('update_preparation_ack', { operationId, participantId: p.id, revision: p.revision, success });
  }
}

let pagePreparation: UpdatePreparation | undefined;

// The one preparation routine of this page, on the page's bridge.
export function pageUpdatePreparation(): UpdatePreparation {
  pagePreparation ??= new UpdatePreparation({ invoke, listen });
  return pagePreparation;
}
