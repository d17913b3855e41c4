import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import {
  EditorDocumentSession,
  isDocumentId,
  latestRecovery,
  newDocumentId,
  parseProject,
  type EditorProject,
} from '../src/editor/document-session';
import { UpdatePreparation } from '../src/shared/update-preparation';

const project = (id: string, layers: number[] = []): EditorProject => ({
  format: 'vexlo-editor-project',
  packageVersion: 2,
  document: { id, layers },
});

// The native document protocol as the page sees it: a save must be of the
// committed revision and its exact text.
function fakeNative() {
  const calls: [string, Record<string, unknown>][] = [];
  const disk = new Map<string, string>();
  let committed = { revision: -1, text: '' };
  let gate: Promise<void> = Promise.resolve();
  const native = {
    calls,
    disk,
    unbound: false,
    hold() {
      let release!: () => void;
      gate = new Promise((r) => (release = r));
      return release;
    },
    invoke: fakeInvoke(async (command: string, args: Record<string, unknown> = {}): Promise<unknown> => {
      calls.push([command, args]);
      await gate;
      switch (command) {
        case 'editor_v2_update_capabilities':
          if (native.unbound) throw 'EDITOR_UPDATE_UNSUPPORTED';
          return { version: 1, snapshotBinding: true };
        case 'autosave_editor_v2_project':
          disk.set('autosave', args.projectJson as string);
          return null;
        case 'editor_v2_update_mount':
          committed = { revision: args.revision as number, text: args.projectJson as string };
          return '7';
        case 'editor_v2_update_changed':
          if ((args.revision as number) < committed.revision) throw 'EDITOR_DOCUMENT_STALE_REVISION';
          committed = { revision: args.revision as number, text: args.projectJson as string };
          return null;
        case 'editor_v2_update_save':
        case 'editor_v2_update_prepare':
          if (args.revision !== committed.revision) throw 'EDITOR_DOCUMENT_STALE_REVISION';
          if (args.projectJson !== committed.text) throw 'EDITOR_DOCUMENT_SNAPSHOT_NOT_ADMITTED';
          disk.set('autosave', committed.text);
          return null;
        case 'save_editor_v2_project':
          disk.set(args.path as string, args.projectJson as string);
          return args.path;
        case 'editor_v2_update_retire':
          return null;
        case 'clear_editor_v2_autosave':
          disk.delete('autosave');
          return null;
        case 'update_preparation_ack':
          return null;
        case 'recover_latest_editor_v2_project':
          return disk.has('autosave') ? { path: '/auto/doc-1.vexlo', contents: disk.get('autosave') } : null;
      }
      throw `unknown ${command}`;
    }),
  };
  return native;
}

describe('an editor document kept in step with the native side', () => {
  it('autosaves plainly, the newest text last, where the host binds no snapshot', async () => {
    const native = fakeNative();
    native.unbound = true;
    const session = await EditorDocumentSession.mount(native.invoke, project('doc-1'));
    expect(native.disk.get('autosave')).toBe(JSON.stringify(project('doc-1')));
    await Promise.all([session.commit(project('doc-1', [0])), session.commit(project('doc-1', [0, 1]))]);
    expect(native.disk.get('autosave')).toBe(JSON.stringify(project('doc-1', [0, 1])));
    expect(native.calls.some(([c]) => c.startsWith('editor_v2_update_') && c !== 'editor_v2_update_capabilities')).toBe(false);
    await session.retire();
    expect(native.disk.has('autosave')).toBe(false);
  });

  it('autosaves every committed change in order, the newest text last', async () => {
    const native = fakeNative();
    const session = await EditorDocumentSession.mount(native.invoke, project('doc-1'));
    expect(session.id).toBe('7');
    expect(native.disk.get('autosave')).toBe(JSON.stringify(project('doc-1')));
    const release = native.hold();
    const writes = [1, 2, 3].map((n) => session.commit(project('doc-1', Array.from({ length: n }, (_, i) => i))));
    expect(session.revision()).toBe(3);
    expect(session.busy()).toBe(true);
    release();
    await Promise.all(writes);
    expect(session.busy()).toBe(false);
    expect(native.disk.get('autosave')).toBe(JSON.stringify(project('doc-1', [0, 1, 2])));
    const changed = native.calls.filter(([c]) => c === 'editor_v2_update_changed').map(([, a]) => a.revision);
    expect(changed).toEqual([1, 2, 3]);
    // The three edits survive a crash: the next start offers them.
    const recovered = await latestRecovery(native.invoke);
    expect(recovered?.project).toEqual(project('doc-1', [0, 1, 2]));
  });

  it('saves for an update preparation at the expected revision and acknowledges it', async () => {
    const native = fakeNative();
    const session = await EditorDocumentSession.mount(native.invoke, project('doc-1'));
    await session.commit(project('doc-1', [5]));
    const prep = new UpdatePreparation({ invoke: native.invoke, listen: async () => () => undefined, log: () => undefined });
    prep.register(() => [session], new AbortController().signal);
    expect(await prep.handle({ operationId: 'op', participants: [{ id: '7', revision: 1 }] })).toBe(true);
    expect(native.calls.find(([c]) => c === 'editor_v2_update_prepare')?.[1]).toMatchObject({
      ownerId: '7',
      operationId: 'op',
      revision: 1,
      projectJson: JSON.stringify(project('doc-1', [5])),
    });
    expect(native.calls.at(-1)).toEqual([
      'update_preparation_ack',
      { operationId: 'op', participantId: '7', revision: 1, success: true },
    ]);
  });

  it('saves as a project file, then retires and clears its autosave', async () => {
    const native = fakeNative();
    const session = await EditorDocumentSession.mount(native.invoke, project('doc-1'));
    void session.commit(project('doc-1', [1]));
    expect(await session.saveAs('/p/a.vexlo')).toBe('/p/a.vexlo');
    expect(native.disk.get('/p/a.vexlo')).toBe(JSON.stringify(project('doc-1', [1])));
    await session.retire();
    expect(native.disk.has('autosave')).toBe(false);
    await expect(session.commit(project('doc-1'))).rejects.toThrow('EDITOR_DOCUMENT_RETIRED');
  });

  it('checks ids and project texts before anything is mounted', () => {
    expect(isDocumentId(newDocumentId())).toBe(true);
    expect(isDocumentId('a'.repeat(81))).toBe(false);
    expect(isDocumentId('a.b')).toBe(false);
    expect(parseProject(JSON.stringify(project('doc-1')))).toEqual(project('doc-1'));
    expect(() => parseProject('{"format":"vexlo-editor-project","packageVersion":3,"document":{"id":"a"}}')).toThrow(
      'Unsupported editor project format',
    );
    expect(() => parseProject(JSON.stringify(project('a b')))).toThrow('EDITOR_DOCUMENT_INVALID');
  });
});
