import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import type { EventHandler, Json } from '../src/bridge';
import { blankDocument } from '../src/nle/document/document';
import { EditSession } from '../src/nle/document/session';
import { heldText, UpdateHold } from '../src/nle/document/update-hold';
import { seeded } from './nle-fixtures';

// The events as the program sends them, in order, and whether editing is
// held after the last of them.
describe('editing during an update preparation', () => {
  const prepare = (operationId: Json) => ['vexlo:update-prepare', { operationId, participants: [{ id: '1', revision: 3 }], closeOperationId: 'c' }] as const;
  const cancel = (operationId: Json) => ['vexlo:nle-update-cancel', { operationId }] as const;
  it.each([
    ['a request holds it', [prepare('7')], true, [true]],
    ['its cancel gives it back', [prepare('7'), cancel('7')], false, [true, false]],
    ['the same cancel again changes nothing', [prepare('7'), cancel('7'), cancel('7')], false, [true, false]],
    ['another operation\'s cancel keeps it', [prepare('7'), cancel('6')], true, [true]],
    ['a request after its own cancel holds nothing', [cancel('8'), prepare('8')], false, []],
    ['a request without an operation holds nothing', [prepare(null), prepare('x'.repeat(129))], false, []],
    ['the next operation holds it again', [prepare('7'), cancel('7'), prepare('9')], true, [true, false, true]],
  ] as const)('%s', (_, events, held, changes) => {
    const heard: Record<string, EventHandler> = {};
    const seen: boolean[] = [];
    const hold = new UpdateHold((h) => seen.push(h));
    hold.listen(async (event, handler) => {
      heard[event] = handler;
      return () => undefined;
    });
    for (const [event, payload] of events) heard[event](payload as Json, event);
    expect(hold.held()).toBe(held);
    expect(seen).toEqual(changes);
  });

  it('the session refuses edits while held and takes them again after', async () => {
    const commands: string[] = [];
    const invoke = async (command: string) => {
      commands.push(command);
      return command === 'nle_update_mount' ? '1' : null;
    };
    const doc = blankDocument('Film', seeded(5), new Date(0));
    const session = await EditSession.mount(fakeInvoke(invoke), doc, '/p.vexlo');
    session.held = heldText('en');
    const rename = { scope: 'test', apply: (d: typeof doc) => ({ ...d, name: 'Other' }) };
    await expect(session.edit(rename)).rejects.toMatchObject({ code: 'UPDATE_PREPARING', message: heldText('en') });
    expect(session.revision).toBe(doc.revision);
    await expect(session.prepare('7', doc.revision)).resolves.toEqual({ savedRevision: doc.revision });
    session.held = null;
    await expect(session.edit(rename)).resolves.toMatchObject({ changed: true, revision: doc.revision + 1 });
    expect(commands).toContain('nle_update_prepare');
  });
});
