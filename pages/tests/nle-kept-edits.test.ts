import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { addAsset, appendAsset, blankDocument, splitAt, type NleDocument } from '../src/nle/document/document';
import { KeptEdits, RETRY_EVERY_MS, writeFault } from '../src/nle/document/kept-edits';
import { EditSession } from '../src/nle/document/session';
import { TEXTS } from '../src/nle/texts';
import { probe, seeded } from './nle-fixtures';

function withRecording(): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe(), random);
  return appendAsset(added.doc, added.assetId, random);
}

// The native side with a disk that is full until `room` is made; the last
// document each write command took.
function nativeDisk() {
  const disk = { full: false, written: new Map<string, NleDocument>() };
  const invoke = async (command: string, args: Record<string, unknown>) => {
    if (command === 'nle_update_mount') return '7';
    const writes = ['nle_save_project', 'nle_checkpoint_project', 'nle_append_recovery_journal'];
    if (writes.includes(command) && disk.full)
      throw { code: 'NLE_UPDATE_Os { code: 28, kind: StorageFull, message: "No space left on device" }', message: 'NLE_UPDATE_Os { code: 28, kind: StorageFull, message: "No space left on device" }', cause: 'diskFull' };
    if (args.document) disk.written.set(command, JSON.parse(JSON.stringify(args.document)));
    return null;
  };
  return { disk, invoke };
}

afterEach(() => vi.useRealTimers());

describe('edits kept through a full disk', () => {
  it('tells the two write faults from others by the cause and the code, not by words', () => {
    const cases: [unknown, string | null][] = [
      [{ code: 'IO_NO_SPACE', message: 'write project.json: No space left on device (os error 28)', cause: 'diskFull' }, 'diskFull'],
      [{ code: 'NLE_UPDATE_Custom { kind: StorageFull, error: "full" }', message: 'NLE_UPDATE_Custom { kind: StorageFull, error: "full" }', cause: 'diskFull' }, 'diskFull'],
      ['NLE_UPDATE_RECOVERY_REQUIRED', 'recoveryRequired'],
      [new Error('NLE_UPDATE_EXTERNAL_CHANGE'), 'recoveryRequired'],
      [{ code: 'IO_PERMISSION_DENIED', message: 'Permission denied (os error 13)', cause: 'permission' }, null],
      // Words alone decide nothing: the system's text, a kind inside a text,
      // a code inside a longer text.
      ['No space left on device (os error 28)', null],
      [new Error('Could not write: StorageFull'), null],
      [{ message: 'Disk quota exceeded (os error 122)' }, null],
      ['The owner said NLE_UPDATE_RECOVERY_REQUIRED earlier', null],
    ];
    for (const [error, fault] of cases) expect(writeFault(error)).toBe(fault);
    expect(TEXTS.diskFull.en).toBe('The disk is full: your changes are kept and will be saved when there is room');
  });

  it('keeps every edit made while the disk is full and writes the last one once there is room', async () => {
    vi.useFakeTimers();
    const native = nativeDisk();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    const told: string[] = [];
    const kept = new KeptEdits(session, (state) => told.push(state));
    session.onJournal = (ok, error) => {
      if (!ok) kept.failed(error);
    };
    native.disk.full = true;
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
    await session.save().catch((error) => kept.failed(error));
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 2_000_000) });
    expect(told).toEqual(['diskFull', 'diskFull', 'diskFull']);
    expect(session.journalFailed && session.saveFailed).toBe(true);
    // Still full: the retry fails quietly and comes back.
    await vi.advanceTimersByTimeAsync(RETRY_EVERY_MS);
    expect(kept.pending()).toBe(true);
    native.disk.full = false;
    await vi.advanceTimersByTimeAsync(RETRY_EVERY_MS);
    expect(kept.pending()).toBe(false);
    expect(told.at(-1)).toBe('written');
    expect(native.disk.written.get('nle_save_project')).toEqual(session.doc);
    expect(native.disk.written.get('nle_checkpoint_project')).toEqual(session.doc);
    expect(session.doc.revision).toBe(withRecording().revision + 2);
    expect(session.journalFailed || session.saveFailed).toBe(false);
  });
});
