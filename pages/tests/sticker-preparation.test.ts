import { describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { Json } from '../src/bridge';
import {
  STICKER_ACK_COMMAND,
  STICKER_CANCEL_EVENT,
  STICKER_PREPARE_EVENT,
  answerStickerPreparation,
  stickerRequest,
} from '../src/shared/sticker-preparation';

async function harness() {
  const calls: [string, Record<string, unknown>][] = [];
  const log = vi.fn();
  const handlers = new Map<string, (payload: Json) => void>();
  await answerStickerPreparation({
    invoke: fakeInvoke(async (command, args) => {
      calls.push([command, args]);
      return null;
    }),
    listen: async (event, h) => {
      expect([STICKER_PREPARE_EVENT, STICKER_CANCEL_EVENT]).toContain(event);
      handlers.set(event, h as (payload: Json) => void);
      return () => undefined;
    },
    log,
  });
  return {
    calls,
    log,
    fire: (payload: Json) => handlers.get(STICKER_PREPARE_EVENT)?.(payload),
    cancel: (payload: Json) => handlers.get(STICKER_CANCEL_EVENT)?.(payload),
  };
}

describe('sticker database preparation in a page', () => {
  it('answers with the challenge and generation it was sent', async () => {
    const { calls, fire } = await harness();
    fire({ operationId: '4', windowGeneration: '17', challenge: 'C0FFEE00-0000-0000-0000-000000000001' });
    fire({ operationId: '4', windowGeneration: '17', challenge: 'C0FFEE00-0000-0000-0000-000000000001' });
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[0]).toEqual([
      STICKER_ACK_COMMAND,
      { operationId: '4', windowGeneration: '17', challenge: 'C0FFEE00-0000-0000-0000-000000000001' },
    ]);
  });

  it('leaves a cancelled operation unanswered, and takes the same cancel twice', async () => {
    const { calls, fire, cancel } = await harness();
    cancel({ operationId: '4' });
    cancel({ operationId: '4' });
    cancel(null);
    fire({ operationId: '4', windowGeneration: '17', challenge: 'C' });
    fire({ operationId: '5', windowGeneration: '17', challenge: 'D' });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0][1]).toEqual({ operationId: '5', windowGeneration: '17', challenge: 'D' });
  });

  it.each([
    ['no payload', null],
    ['a number for the generation', { operationId: '4', windowGeneration: 17, challenge: 'c' }],
    ['an empty challenge', { operationId: '4', windowGeneration: '17', challenge: '' }],
    ['an overlong operation', { operationId: 'x'.repeat(129), windowGeneration: '17', challenge: 'c' }],
    ['a list', ['4', '17', 'c']],
  ])('leaves %s unanswered and logs it', async (_, payload) => {
    const { calls, log, fire } = await harness();
    fire(payload as Json);
    expect(stickerRequest(payload as Json)).toBeUndefined();
    expect(log).toHaveBeenCalledTimes(1);
    expect(calls).toHaveLength(0);
  });

  it('logs a refused answer', async () => {
    const log = vi.fn();
    let handler: ((payload: Json) => void) | undefined;
    await answerStickerPreparation({
      invoke: fakeInvoke(async () => {
        throw new Error('UPDATE_PREPARATION_WrongCaller');
      }),
      listen: async (_event, h) => {
        handler = h as (payload: Json) => void;
        return () => undefined;
      },
      log,
    });
    handler?.({ operationId: '1', windowGeneration: '2', challenge: 'c' });
    await vi.waitFor(() => expect(log).toHaveBeenCalledTimes(1));
  });
});
