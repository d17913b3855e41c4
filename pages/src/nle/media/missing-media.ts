// Media the montage uses whose file is gone. The export would fail on it
// deep in the program, naming the asset by its internal key; the page says
// before it starts which media is missing, by the name the person sees in
// the media list, and what to do about it.
import type { NleDocument, Obj } from '../document/document';
import { shownNameOr } from '../document/shown-names';
import { text, type Language } from '../texts';
import './missing-media.css';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

const MISSING = t(
  'Файл «{n}» не найден, поэтому проект не экспортируется. Верните файл на место или нажмите «Найти файл…» в списке медиа.',
  'Файл «{n}» не знайдено, тому проєкт не експортується. Поверніть файл на місце або натисніть «Знайти файл…» у списку медіа.',
  'The file of “{n}” is missing, so the project cannot be exported. Put it back, or choose “Relink…” in the media list.',
);

const MISSING_MANY = t(
  'Не найдены файлы: {n}. Проект не экспортируется, пока их не вернуть на место или не указать кнопкой «Найти файл…» в списке медиа.',
  'Не знайдено файли: {n}. Проєкт не експортується, доки їх не повернути на місце або не вказати кнопкою «Знайти файл…» у списку медіа.',
  'The files of these media are missing: {n}. Put them back, or choose “Relink…” for each in the media list, and export again.',
);

// The assets placed on the active sequence's tracks that are offline, in
// the order their first clip appears.
export function missingAssets(doc: NleDocument, offline: (asset: Obj) => boolean): Obj[] {
  const sequence = doc.sequences?.[doc.activeSequenceId] as Obj | undefined;
  const trackIds = Array.isArray(sequence?.trackIds) ? (sequence.trackIds as unknown[]) : Object.keys(doc.tracks ?? {});
  const seen = new Set<string>();
  const found: Obj[] = [];
  for (const trackId of trackIds) {
    const clips = (doc.tracks?.[String(trackId)] as Obj | undefined)?.clips;
    if (!Array.isArray(clips)) continue;
    for (const clip of clips as Obj[]) {
      const id = String(clip?.assetId ?? '');
      const asset = doc.assets?.[id] as Obj | undefined;
      if (!asset || seen.has(id) || asset.kind === 'text' || asset.kind === 'caption' || asset.kind === 'motion') continue;
      seen.add(id);
      if (offline(asset)) found.push(asset);
    }
  }
  return found;
}

// The sentence for the missing media, or '' when none is missing.
export function missingSentence(assets: Obj[], language: Language): string {
  if (assets.length === 0) return '';
  const names = assets.map((a) => shownNameOr(a.name, a.kind, language));
  if (names.length === 1) return MISSING[language].replace('{n}', names[0]);
  return MISSING_MANY[language].replace('{n}', names.map((n) => (language === 'en' ? `“${n}”` : `«${n}»`)).join(', '));
}

// The program's refusal of an export on an offline asset names the asset
// by its key, as the record's `assetId`; the sentence names it as the media
// list does. A refusal that names no asset says nothing here.
export function missingInFailure(failure: unknown, doc: NleDocument, language: Language): string {
  const key = typeof failure === 'object' && failure !== null ? (failure as { assetId?: unknown }).assetId : undefined;
  const asset = typeof key === 'string' && key ? (doc.assets?.[key] as Obj | undefined) : undefined;
  return asset ? missingSentence([asset], language) : '';
}

// A timeline clip whose file is gone: marked, and saying so in words, so
// the mark does not rest on colour alone.
export function markOffline(node: HTMLElement, language: Language): void {
  node.classList.add('nle-offline');
  node.dataset.offline = text('offline', language);
}
