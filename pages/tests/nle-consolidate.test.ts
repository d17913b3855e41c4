import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { consolidateAsset, consolidateProject, externalAssetIds, withOwnedCopies } from '../src/nle/media/consolidate';
import { addAsset, blankDocument, probeReadable, type NleDocument, type Probe } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

// A montage of a recording, a picture marked offline and a caption document.
function montage(): { doc: NleDocument; video: string; offline: string; caption: string } {
  const random = seeded(5);
  let doc = blankDocument('Test', random, new Date(0));
  const video = addAsset(doc, probe(), random);
  const offline = addAsset(video.doc, probe({ path: '/media/gone.png', kind: 'image', offline: true }), random);
  doc = offline.doc;
  doc.assets['captions-1'] = { id: 'captions-1', kind: 'caption', location: { ownership: 'external', path: '/c.json' } };
  return { doc, video: video.assetId, offline: offline.assetId, caption: 'captions-1' };
}

describe('media consolidation', () => {
  it('offers only the external files that are there and are not captions', () => {
    const { doc, video } = montage();
    expect(externalAssetIds(doc)).toEqual([video]);
    expect(externalAssetIds(withOwnedCopies(doc, [{ assetId: video, path: '/p.vexlo/media/owned/rec.mp4' }]))).toEqual([]);
  });

  it('asks for one asset by its file and digest and points it at the copy', async () => {
    const { doc, video } = montage();
    const calls: [string, Record<string, unknown>][] = [];
    const copy = await consolidateAsset(
      fakeInvoke(async (command, args) => {
        calls.push([command, args]);
        return { path: '/p.vexlo/media/owned/rec.mp4', resourceUrl: 'vexlo-media://1' };
      }),
      '/p.vexlo',
      doc,
      video,
    );
    expect(calls).toEqual([['nle_consolidate_asset', { projectPath: '/p.vexlo', assetPath: '/media/rec one.mp4', fingerprint: 'ab' }]]);
    const next = withOwnedCopies(doc, [copy]);
    expect(next.assets[video].location).toEqual({ ownership: 'owned', path: '/p.vexlo/media/owned/rec.mp4' });
    expect(doc.assets[video].location).toEqual({ ownership: 'external', path: '/media/rec one.mp4' });
  });

  it('takes the whole project in one request and keeps only well-formed answers', async () => {
    const { doc, video } = montage();
    const copies = await consolidateProject(
      fakeInvoke(async (command, args) => {
        expect(command).toBe('nle_consolidate_project');
        expect(args.document).toBe(doc);
        return [{ assetId: video, path: '/p.vexlo/media/owned/rec.mp4' }, { assetId: 3 }];
      }),
      '/p.vexlo',
      doc,
    );
    expect(copies).toEqual([{ assetId: video, path: '/p.vexlo/media/owned/rec.mp4', resourceUrl: undefined }]);
    await expect(consolidateProject(async () => null, '/p.vexlo', doc)).rejects.toThrow();
  });
});

describe('import probe', () => {
  it('takes media the probe could read and refuses the rest', () => {
    const cases: [string, Partial<Probe>, boolean][] = [
      ['a recording', {}, true],
      ['a picture', { kind: 'image', durationUs: null, codec: 'png', audioChannels: null }, true],
      // What the probe answers for a WAV file: no codec, which it names for
      // picture streams only.
      ['a sound', { kind: 'audio', width: null, height: null, codec: null, frameRate: null }, true],
      ['a video without a codec', { codec: null }, false],
      ['a missing file', { offline: true }, false],
      // What the probe answers for random bytes under a video's name.
      ['random bytes', { durationUs: 0, codec: null, width: null, height: null, frameRate: null, audioChannels: null }, false],
      ['a video without a picture size', { width: null, height: null }, false],
      ['a sound without channels', { kind: 'audio', audioChannels: null }, false],
      ['a picture without a size', { kind: 'image', width: 0 }, false],
    ];
    for (const [name, over, readable] of cases) expect([name, probeReadable(probe(over))]).toEqual([name, readable]);
  });
});
