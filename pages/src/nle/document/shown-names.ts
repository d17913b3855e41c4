// The names the program and the page give on their own (a recording's clips,
// numbered tracks) are stored as written, so peers and older files keep
// reading them; the person sees them in the interface's language. A name the
// person typed is shown as typed.
import type { Language } from '../texts';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

const FIXED: Record<string, { ru: string; uk: string; en: string }> = {
  Recording: t('Запись', 'Запис', 'Recording'),
  // The file name of a package's own recording, as a Reels project names it.
  recording: t('Запись', 'Запис', 'recording'),
  'Recording audio': t('Звук записи', 'Звук запису', 'Recording audio'),
  'Cursor & clicks': t('Курсор и щелчки', 'Курсор і клацання', 'Cursor & clicks'),
};

// The program names the captions files it writes after the job that made
// them ("captions-<job>.json"); such a name says nothing to a person.
const CAPTIONS_WORD = t('Субтитры', 'Субтитри', 'Captions');
const GENERATED_CAPTIONS = /(^|\/)(reels-)?captions-[^/]*\.json$/i;

const NUMBERED: Record<string, { ru: string; uk: string; en: string }> = {
  Video: t('Видео', 'Відео', 'Video'),
  Audio: t('Звук', 'Звук', 'Audio'),
  Overlay: t('Наложение', 'Накладання', 'Overlay'),
  Captions: CAPTIONS_WORD,
};

const KINDS: Record<string, { ru: string; uk: string; en: string }> = {
  video: t('видео', 'відео', 'video'),
  audio: t('звук', 'звук', 'audio'),
  image: t('картинка', 'зображення', 'picture'),
  text: t('текст', 'текст', 'text'),
  caption: t('субтитры', 'субтитри', 'captions'),
};

// The names of the motion templates, each in the three languages: a clip
// placed from a template is named in the language of its day, and shows in
// today's. Learnt from the template list as the program gives it.
const TEMPLATE_NAMES = new Map<string, { ru: string; uk: string; en: string }>();

// Learns the templates' localised names (`name` of each listed template);
// true when one of them was new.
export function learnTemplateNames(names: unknown[]): boolean {
  let learnt = false;
  for (const name of names) {
    const n = name as Partial<Record<Language, unknown>> | null;
    if (!n || typeof n.ru !== 'string' || typeof n.uk !== 'string' || typeof n.en !== 'string') continue;
    const record = { ru: n.ru, uk: n.uk, en: n.en };
    for (const said of [n.ru, n.uk, n.en])
      if (said && !TEMPLATE_NAMES.has(said)) {
        TEMPLATE_NAMES.set(said, record);
        learnt = true;
      }
  }
  return learnt;
}

export function shownName(name: unknown, language: Language): string {
  const stored = typeof name === 'string' ? name : '';
  const fixed = FIXED[stored] ?? TEMPLATE_NAMES.get(stored);
  if (fixed) return fixed[language];
  if (GENERATED_CAPTIONS.test(stored)) return CAPTIONS_WORD[language];
  const numbered = /^(Video|Audio|Overlay|Captions) (\d+)$/.exec(stored);
  if (numbered) return `${NUMBERED[numbered[1]][language]} ${numbered[2]}`;
  return stored;
}

// The asset's or clip's name for the screen; with none, the kind's word,
// never its id.
export function shownNameOr(name: unknown, kind: unknown, language: Language): string {
  return shownName(name, language) || kindLabel(kind, language);
}

export function kindLabel(kind: unknown, language: Language): string {
  const known = KINDS[String(kind)];
  return known ? known[language] : '';
}

// A media item's tooltip: its name whole (the list cuts a long one short).
// Neither the folder the file lies in nor the name the program gave a file
// it stored is a word for the screen.
export function assetTip(asset: { name?: unknown; kind?: unknown }, language: Language): string {
  return shownNameOr(asset.name, asset.kind, language);
}
