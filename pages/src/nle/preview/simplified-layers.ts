// What the page's own simplified drawing leaves out of a frame: it draws
// the video tracks' pictures alone, so a motion template or any other layer
// of an overlay track, and a person matte cutting a picture, are missing
// from it. The preview's mark names them while playing falls back to it.
import type { EvaluatedLayer } from './preview';
import type { NleDocument, Obj } from '../document/document';
import { isPersonMatte } from '../effects/effects-edit';
import { text, type Language } from '../texts';

export interface LeftOut {
  kind: 'motion' | 'matte' | 'overlay';
  name: string;
}

function hasMatte(doc: NleDocument, layer: EvaluatedLayer): boolean {
  const effects = doc.tracks[layer.trackId]?.clips.find((c) => c.id === layer.clipId)?.effects;
  return Array.isArray(effects) && effects.some((e) => isPersonMatte(e as Obj) && (e as Obj).enabled !== false);
}

function nameOf(asset: Obj | undefined, fallback: string): string {
  return typeof asset?.name === 'string' && asset.name ? asset.name : fallback;
}

export function leftOutLayers(doc: NleDocument, layers: EvaluatedLayer[]): LeftOut[] {
  const out: LeftOut[] = [];
  for (const layer of layers) {
    const asset = doc.assets[layer.assetId];
    const name = nameOf(asset, layer.assetId);
    if (layer.trackKind !== 'video') {
      if (layer.trackKind === 'audio') continue;
      out.push({ kind: asset && asset.motion ? 'motion' : 'overlay', name });
    } else if (hasMatte(doc, layer)) {
      out.push({ kind: 'matte', name });
    }
  }
  return out;
}

const KEYS = { motion: 'leftOutMotion', matte: 'leftOutMatte', overlay: 'leftOutOverlay' } as const;

// "motion template “title-card”, person matte of “rec.mp4”": empty when
// nothing is left out.
export function leftOutText(list: LeftOut[], language: Language): string {
  return list.map((l) => text(KEYS[l.kind], language, l.name)).join(', ');
}
