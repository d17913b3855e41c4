// Which of the inspector's clip fields a clip has, by what it is: a text
// or a still picture has no sound to turn up, pan or mute, and no pace of
// its own to change; a sound has no picture to place.
import type { ClipRecord, NleDocument } from '../document/document';
import { textOverlayOf } from '../timeline/overlays';

export interface ClipFields {
  picture: boolean;
  sound: boolean;
  speed: boolean;
}

export function clipFields(doc: NleDocument, clip: ClipRecord, trackKind: string): ClipFields {
  if (trackKind === 'audio') return { picture: false, sound: true, speed: true };
  const asset = doc.assets[String(clip.assetId)];
  const still = textOverlayOf(clip) !== undefined || asset?.kind === 'image';
  return { picture: true, sound: !still, speed: !still };
}
