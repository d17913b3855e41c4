// Offline media in the editor: which assets show as offline, what the program
// is asked for a replacement, and the asset rewritten from its answer as one
// journalled, undoable edit that keeps every clip.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { addAsset, appendAsset, blankDocument, sequenceTracks, type NleDocument, type Obj, type Probe } from '../src/nle/document/document';
import { applyRelink, expectedFingerprint, isOffline, parseRelinkReply, requestRelink } from '../src/nle/media/relink';
import { EditSession } from '../src/nle/document/session';
import { probe as recording, seeded } from './nle-fixtures';

const DIGEST = 'ab'.repeat(32);

const probe = (over: Partial<Probe> = {}): Probe => recording({ path: '/media/rec.mp4', byteLength: 4096, partialSha256: DIGEST, ...over });

// A montage whose one recording went missing, placed on the timeline.
function withMissing(): { doc: NleDocument; assetId: string } {
  const random = seeded(3);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe({ offline: true }), random);
  return { doc: appendAsset(added.doc, added.assetId, random), assetId: added.assetId };
}

describe('offline media', () => {
  const known = new Set(['/media/rec.mp4']);
  const has = (path: string) => known.has(path);

  it.each([
    ['marked offline', { offline: true, location: { path: '/media/rec.mp4' } }, true],
    ['without a media address', { offline: false, location: { path: '/media/other.mp4' } }, true],
    ['without a path', { offline: false, location: {} }, true],
    ['served to the window', { offline: false, location: { path: '/media/rec.mp4' } }, false],
  ])('an asset %s', (_, asset, offline) => {
    expect(isOffline(asset as Obj, has)).toBe(offline);
  });

  it('asks for a replacement with the recorded size and digest, through the chooser when no path is given', async () => {
    const calls: { command: string; args: unknown }[] = [];
    const invoke = async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      return null;
    };
    const { doc, assetId } = withMissing();
    expect(await requestRelink(fakeInvoke(invoke), doc.assets[assetId])).toBeNull();
    expect(calls).toEqual([
      { command: 'nle_relink_asset', args: { expected: { byteLength: 4096, partialSha256: DIGEST }, replacementPath: null } },
    ]);
  });

  it.each([
    ['no fingerprint', {}],
    ['a short digest', { fingerprint: { byteLength: 1, partialSha256: 'ab' } }],
    ['a negative size', { fingerprint: { byteLength: -1, partialSha256: DIGEST } }],
  ])('asks nothing for an asset with %s', async (_, asset) => {
    expect(expectedFingerprint(asset as Obj)).toBeNull();
    let asked = false;
    const invoke = async () => {
      asked = true;
      return null;
    };
    await expect(requestRelink(invoke, asset as Obj)).rejects.toThrow(/fingerprint/);
    expect(asked).toBe(false);
  });

  it('reads the answer and refuses a malformed one', () => {
    const resources = [{ path: '/new/rec.mp4', resourceUrl: 'vexlo-media://localhost/9' }, { path: 3 }];
    expect(parseRelinkReply({ probe: probe({ path: '/new/rec.mp4' }), mediaResources: resources })).toEqual({
      probe: probe({ path: '/new/rec.mp4' }),
      mediaResources: [resources[0]],
    });
    expect(() => parseRelinkReply({ mediaResources: [] })).toThrow();
    expect(() => parseRelinkReply({ probe: { path: '/x' } })).toThrow();
  });

  it('points the asset at the replacement and keeps its id, name and clips', () => {
    const { doc, assetId } = withMissing();
    const next = applyRelink(doc, assetId, probe({ path: '/moved/rec.mp4', modifiedTimeMs: 99 }));
    const asset = next.assets[assetId];
    expect(asset.location).toEqual({ ownership: 'external', path: '/moved/rec.mp4' });
    expect(asset.offline).toBe(false);
    expect(asset.fingerprint).toEqual({ byteLength: 4096, modifiedTimeMs: 99, partialSha256: DIGEST });
    expect(asset.name).toBe(doc.assets[assetId].name);
    expect(asset.revision).toBe(1);
    expect(JSON.stringify(sequenceTracks(next))).toBe(JSON.stringify(sequenceTracks(doc)));
    expect(doc.assets[assetId].offline).toBe(true); // the old revision is untouched
    expect(applyRelink(doc, assetId, probe({ offline: true }))).toBe(doc);
    expect(applyRelink(doc, 'missing', probe())).toBe(doc);
  });

  it('applies the relink as one journalled edit that undo takes back', async () => {
    const commands: string[] = [];
    const invoke = async (command: string) => {
      commands.push(command);
      return command === 'nle_update_mount' ? '1' : null;
    };
    const { doc, assetId } = withMissing();
    const session = await EditSession.mount(fakeInvoke(invoke), doc, '/p.vexlo');
    commands.length = 0;
    await session.edit({ scope: 'media', apply: (d) => applyRelink(d, assetId, probe({ path: '/moved/rec.mp4' })) });
    expect(commands).toEqual(['nle_update_changed', 'nle_append_recovery_journal']);
    expect(isOffline(session.doc.assets[assetId], (p) => p === '/moved/rec.mp4')).toBe(false);
    await session.undo();
    expect(session.doc.assets[assetId].offline).toBe(true);
  });
});
