// The sticker database's answer to an update preparation. The stickers a
// window offers are fixed in the page, and a window keeps no sticker state of
// its own that could be half-written, so each window answers at once with
// the challenge and the window generation it was sent.
import type { EventHandler, Json, UnlistenFn, CommandName, Invoker } from '../bridge';

export const STICKER_PREPARE_EVENT = 'vexlo:sticker-db-prepare';
export const STICKER_CANCEL_EVENT = 'vexlo:sticker-db-cancel';
export const STICKER_ACK_COMMAND = 'sticker_database_update_ack';
const TEXT_LIMIT = 128;

export interface StickerPreparationDeps {
  invoke: Invoker;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
  log?(error: unknown): void;
}

export interface StickerRequest {
  operationId: string;
  windowGeneration: string;
  challenge: string;
}

const isText = (v: unknown): v is string => typeof v === 'string' && v.length > 0 && v.length <= TEXT_LIMIT;

// The request's three texts, or none when the payload is not one.
export function stickerRequest(payload: Json): StickerRequest | undefined {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return undefined;
  const { operationId, windowGeneration, challenge } = payload;
  if (!isText(operationId) || !isText(windowGeneration) || !isText(challenge)) return undefined;
  return { operationId, windowGeneration, challenge };
}

// Answers every request of this window; a malformed request is logged and
// left unanswered (the preparation then waits for its deadline). A
// cancelled operation never resumes: a request of it still queued behind
// its cancel is not answered. The same cancel may come more than once.
export async function answerStickerPreparation(deps: StickerPreparationDeps): Promise<UnlistenFn> {
  const log = deps.log ?? console.error;
  const cancelled = new Set<string>();
  const stopCancel = await deps.listen(STICKER_CANCEL_EVENT, (payload) => {
    const operationId = payload && typeof payload === 'object' && !Array.isArray(payload) ? payload.operationId : undefined;
    if (isText(operationId)) cancelled.add(operationId);
  });
  const stopPrepare = await deps.listen(STICKER_PREPARE_EVENT, (payload) => {
    const request = stickerRequest(payload);
    if (!request) {
      log(new Error('Sticker database preparation request is malformed'));
      return;
    }
    if (cancelled.has(request.operationId)) return;
    deps.invoke(STICKER_ACK_COMMAND, { ...request }).catch(log);
  });
  return () => {
    stopCancel();
    stopPrepare();
  };
}
