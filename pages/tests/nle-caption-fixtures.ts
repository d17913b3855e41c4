// What the caption tests share: a 10 s recording with its sound under a
// caption track that plays a caption document from the start.
import { addAsset, appendAsset, blankDocument, sequenceTracks, type NleDocument, type Obj } from '../src/nle/document/document';
import { addCaptions } from '../src/nle/captions/captions';
import { probe, seeded } from './nle-fixtures';

export const CAPTIONS = '/p.vexlo/media/owned/captions-1.json';

export const captionTrack = (doc: NleDocument) => sequenceTracks(doc).find((t) => t.kind === 'caption')!;

// The document with its caption clip's style as given.
export function captioned(style: Obj = {}): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe(), random);
  const withClip = appendAsset(added.doc, added.assetId, random);
  const next = addCaptions(withClip, { path: CAPTIONS, cueCount: 2, durationUs: 10_000_000, fingerprint: probe({ kind: 'caption' }) }, random);
  captionTrack(next).clips[0].effects = [{ id: 'e', kind: 'caption', enabled: true, parameters: style, keyframes: [] }];
  return next;
}
