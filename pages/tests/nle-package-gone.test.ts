import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { addAsset, appendAsset, blankDocument, splitAt, type NleDocument } from '../src/nle/document/document';
import { EditSession, PACKAGE_GONE } from '../src/nle/document/session';
import { TEXTS } from '../src/nle/texts';
import { packageFileName, saveElsewhere } from '../src/nle/workspace/save-elsewhere';
import { probe, seeded } from './nle-fixtures';

function withRecording(): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe(), random);
  return appendAsset(added.doc, added.assetId, random);
}

// The native side of a package renamed while open: every change to the
// first owner is refused as the package gone; a mount without a package
// makes the recovery package, which the listing then names.
function movedPackage() {
  const native = { gone: false, calls: [] as [string, Record<string, unknown>][], recovered: null as NleDocument | null };
  const invoke = async (command: string, args: Record<string, unknown>) => {
    native.calls.push([command, args]);
    if (command === 'nle_update_mount') {
      if (args.projectPath !== null) return 'owner-1';
      native.recovered = JSON.parse(JSON.stringify(args.document)) as NleDocument;
      return 'owner-2';
    }
    if (command === 'nle_update_changed' && native.gone && args.ownerId === 'owner-1') throw PACKAGE_GONE;
    if (command === 'nle_list_private_recovery')
      return native.recovered ? [{ documentId: native.recovered.id, projectPath: '/data/nle-recovery/A.vexlo' }] : [];
    if ((command === 'nle_append_recovery_journal' || command === 'nle_checkpoint_project') && args.projectPath === '/p.vexlo' && native.gone)
      throw { code: 'IO_NOT_FOUND', message: 'No such file or directory (os error 2)', cause: 'missing' };
    return null;
  };
  return { native, invoke };
}

describe('a package that went away while open', () => {
  it('keeps the next edit in a recovery package and says so', async () => {
    const { native, invoke } = movedPackage();
    const session = await EditSession.mount(fakeInvoke(invoke), withRecording(), '/p.vexlo');
    let told = 0;
    const from: string[] = [];
    session.onPackageGone = (path) => {
      told++;
      from.push(path);
    };
    const journalled: boolean[] = [];
    session.onJournal = (ok) => journalled.push(ok);
    native.gone = true;
    const result = await session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
    expect(result.changed).toBe(true);
    expect(told).toBe(1);
    expect(from).toEqual(['/p.vexlo']);
    // The edit is the page's document and the recovery package's.
    expect(native.recovered).toEqual(session.doc);
    expect(session.privateRecovery).toBe(true);
    expect(session.ownerId).toBe('owner-2');
    expect(session.projectPath).toBe('/data/nle-recovery/A.vexlo');
    expect(journalled).toEqual([true]);
    // The next edits go to the recovery package's owner.
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 2_000_000) });
    const changes = native.calls.filter(([c]) => c === 'nle_update_changed').map(([, a]) => a.ownerId);
    expect(changes).toEqual(['owner-1', 'owner-2']);
    expect(told).toBe(1);
  });

  it('keeps the montage when a save finds the package gone, and says so instead of a failed write', async () => {
    const { native, invoke } = movedPackage();
    const base = invoke;
    const withSave = async (command: string, args: Record<string, unknown>) => {
      if (command === 'nle_save_project' && native.gone)
        throw { code: 'IO_NOT_FOUND', message: 'No such file or directory (os error 2)', cause: 'missing' };
      return base(command, args);
    };
    const session = await EditSession.mount(fakeInvoke(withSave), withRecording(), '/p.vexlo');
    let told = 0;
    session.onPackageGone = () => told++;
    native.gone = true;
    await expect(session.save()).rejects.toMatchObject({ code: PACKAGE_GONE });
    expect(told).toBe(1);
    expect(session.saveFailed).toBe(false);
    expect(session.privateRecovery).toBe(true);
    expect(native.recovered).toEqual(session.doc);
    // A save that fails for another reason stays a failed save.
    const other = await EditSession.mount(
      fakeInvoke(async (command: string, args: Record<string, unknown>) => {
        if (command === 'nle_save_project') throw { code: 'IO_NO_SPACE', message: 'No space left on device (os error 28)', cause: 'diskFull' };
        return base(command, args);
      }),
      withRecording(),
      '/q.vexlo',
    );
    native.gone = false;
    await expect(other.save()).rejects.toMatchObject({ cause: 'diskFull' });
    expect(other.saveFailed).toBe(true);
    expect(other.privateRecovery).toBe(false);
  });

  it('says it in a sentence with nothing of the program in it', () => {
    for (const language of ['ru', 'uk', 'en'] as const) {
      const sentence = TEXTS.packageGone[language];
      expect(sentence).not.toMatch(/os error|NLE_|REELS_|No such file|\.vexlo|\//);
    }
    expect(TEXTS.packageGone.en).toBe(
      'The project’s folder was moved or deleted while it was open. Your edits are kept: after a restart they are on the start screen under Recovery.',
    );
  });

  it('saves the kept montage as a new project where the person chooses, under an id of its own', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    let folder: string | null = null;
    const invoke = fakeInvoke(async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command === 'nle_reels_choose_project_directory') return folder;
      if (command === 'nle_create_project') return { projectPath: `${String(args.projectPath)}`, document: args.document };
      return null;
    });
    const doc = withRecording();
    expect(await saveElsewhere(invoke, doc, 'Untitled')).toBeNull();
    expect(calls.map(([c]) => c)).toEqual(['nle_reels_choose_project_directory']);
    folder = '/home/u/Videos/';
    expect(await saveElsewhere(invoke, doc, 'Untitled')).toBe('/home/u/Videos/Test.vexlo');
    const created = calls.find(([c]) => c === 'nle_create_project')?.[1];
    const copy = created?.document as NleDocument;
    expect(copy.id).not.toBe(doc.id);
    expect({ ...copy, id: doc.id }).toEqual(doc);
    expect(calls.at(-1)).toEqual(['nle_open_workspace', { projectPath: '/home/u/Videos/Test.vexlo' }]);
    expect(packageFileName('a/b\\c', 'Untitled')).toBe('a b c.vexlo');
    expect(packageFileName(' .. ', 'Untitled')).toBe('Untitled.vexlo');
  });
});
