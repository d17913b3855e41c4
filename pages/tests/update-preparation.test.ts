import { describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { Json } from '../src/bridge';
import {
  CANCEL_EVENT,
  PREPARE_EVENT,
  RENDERER_ACK_COMMAND,
  UpdatePreparation,
  UpdatePreparationError,
  prepareParticipants,
  type UpdateParticipant,
} from '../src/shared/update-preparation';

function participant(id: string, revision: number, over: Partial<UpdateParticipant> = {}): UpdateParticipant & { saves: number } {
  const p = {
    id,
    saves: 0,
    revision: () => revision,
    async prepare({ expectedRevision }: { expectedRevision: number }) {
      p.saves += 1;
      return { savedRevision: expectedRevision };
    },
    ...over,
  };
  return p;
}

function harness(held: UpdateParticipant[], deadlineMs?: number, drainFails = false) {
  const acks: Record<string, unknown>[] = [];
  // Each call's command, in order.
  const order: string[] = [];
  const drains: Record<string, unknown>[] = [];
  let handler: ((payload: Json) => void) | undefined;
  const log = vi.fn();
  const prep = new UpdatePreparation({
    invoke: fakeInvoke(async (command, args) => {
      order.push(command);
      if (command === RENDERER_ACK_COMMAND) {
        drains.push(args);
        if (drainFails) throw new Error('UPDATE_PREPARATION_StaleOwner');
        return null;
      }
      expect(command).toBe('update_preparation_ack');
      acks.push(args);
      return null;
    }),
    listen: async (event, h) => {
      expect([PREPARE_EVENT, CANCEL_EVENT]).toContain(event);
      if (event === PREPARE_EVENT) handler = h as (payload: Json) => void;
      return () => undefined;
    },
    log,
    deadlineMs,
  });
  const ctl = new AbortController();
  prep.register(() => held, ctl.signal);
  return { prep, acks, order, drains, log, ctl, fire: (payload: Json) => handler?.(payload) };
}

const request = (...participants: [string, number][]): Json => ({
  operationId: 'op-1',
  participants: participants.map(([id, revision]) => ({ id, revision })),
});

describe('update preparation in a page', () => {
  it('saves every document and acknowledges each in the request order', async () => {
    const a = participant('7', 3);
    const b = participant('9', 0);
    const { prep, acks } = harness([a, b]);
    expect(await prep.handle(request(['9', 0], ['7', 3]))).toBe(true);
    expect(a.saves + b.saves).toBe(2);
    expect(acks).toEqual([
      { operationId: 'op-1', participantId: '9', revision: 0, success: true },
      { operationId: 'op-1', participantId: '7', revision: 3, success: true },
    ]);
  });

  it('gives the renderer drain challenge back after the save and before the acknowledgement', async () => {
    const a = participant('7', 3);
    const { prep, acks, order, drains } = harness([a]);
    expect(await prep.handle({ ...(request(['7', 3]) as object), closeOperationId: 'C0FFEE00-0000-4000-8000-000000000001' })).toBe(true);
    expect(drains).toEqual([
      { operationId: 'op-1', participantId: '7', revision: 3, closeOperationId: 'C0FFEE00-0000-4000-8000-000000000001' },
    ]);
    expect(order).toEqual([RENDERER_ACK_COMMAND, 'update_preparation_ack']);
    expect(acks).toEqual([{ operationId: 'op-1', participantId: '7', revision: 3, success: true }]);
  });

  it('leaves a cancelled operation unanswered, and takes the same cancel twice', async () => {
    const a = participant('7', 3);
    const { prep, acks } = harness([a]);
    prep.cancel({ operationId: 'op-1' });
    prep.cancel({ operationId: 'op-1' });
    prep.cancel(null);
    expect(await prep.handle(request(['7', 3]))).toBe(false);
    expect(a.saves).toBe(0);
    expect(acks).toEqual([]);
    expect(await prep.handle({ ...(request(['7', 3]) as object), operationId: 'op-2' })).toBe(true);
  });

  it.each([
    ['a refused drain answer', [['7', 3]], 'C', true, 1],
    ['a challenge sent with two documents', [['7', 3], ['9', 0]], 'C', false, 0],
    ['a challenge that is not text', [['7', 3]], 7, false, 0],
  ] as const)('acknowledges every document as failed after %s', async (_, named, close, drainFails, drained) => {
    const { prep, acks, drains } = harness([participant('7', 3), participant('9', 0)].slice(0, named.length), undefined, drainFails);
    const payload = { ...(request(...(named as unknown as [string, number][])) as object), closeOperationId: close } as Json;
    expect(await prep.handle(payload)).toBe(false);
    expect(drains.length).toBe(drained);
    expect(acks.length).toBe(named.length);
    expect(acks.every((ack) => ack.success === false)).toBe(true);
  });

  it.each([
    ['a document the page does not hold', request(['7', 3], ['8', 1]), 'invalid_request'],
    ['too few documents', request(['7', 3]), 'invalid_request'],
    ['a document named twice', request(['7', 3], ['7', 3]), 'invalid_request'],
    ['a negative revision', request(['7', -1], ['9', 0]), 'invalid_request'],
    ['an empty list', request(), 'invalid_request'],
    ['a revision that moved on', request(['7', 2], ['9', 0]), 'stale_revision'],
  ])('refuses %s and acknowledges every named document as failed', async (_, payload, code) => {
    const a = participant('7', 3);
    const b = participant('9', 0);
    const { prep, acks, log } = harness([a, b]);
    expect(await prep.handle(payload)).toBe(false);
    expect(log.mock.calls[0][0]).toBeInstanceOf(UpdatePreparationError);
    expect((log.mock.calls[0][0] as UpdatePreparationError).code).toBe(code);
    expect(acks.every((ack) => ack.success === false)).toBe(true);
    const named = (payload as { participants: { id: string }[] }).participants.filter((p) => typeof p.id === 'string');
    expect(acks.map((ack) => ack.participantId)).toEqual(named.map((p) => p.id));
    expect(a.saves + b.saves).toBe(0);
  });

  it('fails a busy document, a wrong saved revision and a save past the deadline', async () => {
    const busy = participant('1', 0, { busy: () => true });
    await expect(prepareParticipants(request(['1', 0]), [busy])).rejects.toMatchObject({ code: 'busy', participantId: '1' });
    const wrong = participant('1', 0, { prepare: async () => ({ savedRevision: 1 }) });
    await expect(prepareParticipants(request(['1', 0]), [wrong])).rejects.toThrow('Update preparation save_failed: 1');
    let aborted = false;
    const slow = participant('1', 0, {
      prepare: ({ signal }) =>
        new Promise((resolve) => signal.addEventListener('abort', () => ((aborted = true), resolve({ savedRevision: 0 })))),
    });
    await expect(prepareParticipants(request(['1', 0]), [slow], 20)).rejects.toMatchObject({ code: 'timeout' });
    expect(aborted).toBe(true);
  });

  it('answers the event once a holder registered, and forgets a dropped holder', async () => {
    const a = participant('7', 3);
    const { acks, ctl, fire } = harness([a]);
    fire(request(['7', 3]));
    await vi.waitFor(() => expect(acks).toHaveLength(1));
    expect(acks[0].success).toBe(true);
    ctl.abort();
    fire(request(['7', 3]));
    await vi.waitFor(() => expect(acks).toHaveLength(2));
    expect(acks[1].success).toBe(false);
  });

  it('fails every named document after the 25 second deadline', async () => {
    vi.useFakeTimers();
    try {
      const slow = participant('7', 3, {
        prepare: ({ signal }) => new Promise((resolve) => signal.addEventListener('abort', () => resolve({ savedRevision: 3 }))),
      });
      const quick = participant('9', 0);
      const { prep, acks, log } = harness([slow, quick]);
      const handled = prep.handle(request(['7', 3], ['9', 0]));
      await vi.advanceTimersByTimeAsync(24999);
      expect(acks).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(await handled).toBe(false);
      expect((log.mock.calls[0][0] as UpdatePreparationError).code).toBe('timeout');
      expect(acks.map((a) => [a.participantId, a.success])).toEqual([
        ['7', false],
        ['9', false],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('fails a save that answers another revision, and a busy document, for every named one', async () => {
    const wrong = participant('7', 3, { prepare: async () => ({ savedRevision: 4 }) });
    const busy = participant('9', 0, { busy: () => true });
    for (const [held, code] of [
      [[wrong, participant('9', 0)], 'save_failed'],
      [[participant('7', 3), busy], 'busy'],
    ] as const) {
      const { prep, acks, log } = harness([...held]);
      expect(await prep.handle(request(['7', 3], ['9', 0]))).toBe(false);
      expect((log.mock.calls[0][0] as UpdatePreparationError).code).toBe(code);
      expect(acks.every((a) => a.success === false) && acks.length === 2).toBe(true);
    }
  });
});
