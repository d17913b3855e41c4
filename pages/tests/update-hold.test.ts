import { describe, expect, it } from 'vitest';
import type { EventHandler, Json } from '../src/bridge';
import { UpdateHold } from '../src/shared/update-hold';
import { editorText } from '../src/editor/texts';

// The settings window's hold on its picture: the request holds it, and only
// the cancel the program sends that window ("vexlo:sticker-db-cancel")
// gives it back; the editor window's cancel is another window's.
describe('the settings window held during an update preparation', () => {
  const prepare = (operationId: Json) => ['vexlo:update-prepare', { operationId, participants: [{ id: '1', revision: 2 }] }] as const;
  const ownCancel = (operationId: Json) => ['vexlo:sticker-db-cancel', { operationId }] as const;
  const editorCancel = (operationId: Json) => ['vexlo:nle-update-cancel', { operationId }] as const;
  it.each([
    ['a request holds it', [prepare('4')], true, [true]],
    ['its own cancel gives it back', [prepare('4'), ownCancel('4')], false, [true, false]],
    ['the editor window\'s cancel does not', [prepare('4'), editorCancel('4')], true, [true]],
    ['a cancel sent twice changes nothing more', [prepare('4'), ownCancel('4'), ownCancel('4')], false, [true, false]],
    ['a request after its own cancel holds nothing', [ownCancel('5'), prepare('5')], false, []],
  ] as const)('%s', (_, events, held, changes) => {
    const heard: Record<string, EventHandler> = {};
    const seen: boolean[] = [];
    const hold = new UpdateHold((h) => seen.push(h), 'vexlo:sticker-db-cancel');
    hold.listen(async (event, handler) => {
      heard[event] = handler;
      return () => undefined;
    });
    for (const [event, payload] of events) heard[event]?.(payload as Json, event);
    expect(hold.held()).toBe(held);
    expect(seen).toEqual(changes);
  });

  it('tells the user why, in each language', () => {
    expect(editorText('updateHeld', 'en')).toBe('An update is being installed: the picture is saved, and editing comes back if the update is cancelled');
    expect(editorText('updateHeld', 'ru')).toBe('Устанавливается обновление: изображение сохранено, правка вернётся, если обновление отменят');
  });
});
