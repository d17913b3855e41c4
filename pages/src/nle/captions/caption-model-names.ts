// The program's caption models are named in Russian only; the page names
// the ones it knows by id in the interface language and keeps the
// program's own words for any other.
import type { Language } from '../texts';

type Entry = Record<Language, string>;

const NAMES: Record<string, { name: Entry; description: Entry }> = {
  tiny: {
    name: { ru: 'Быстрая', uk: 'Швидка', en: 'Fast' },
    description: { ru: '78 МБ · быстрый черновик', uk: '78 МБ · швидка чернетка', en: '78 MB · a quick draft' },
  },
  base: {
    name: { ru: 'Базовая', uk: 'Базова', en: 'Basic' },
    description: {
      ru: '148 МБ · совместимость со старыми заданиями',
      uk: '148 МБ · сумісність зі старими завданнями',
      en: '148 MB · compatibility with older jobs',
    },
  },
  small: {
    name: { ru: 'Сбалансированная', uk: 'Збалансована', en: 'Balanced' },
    description: { ru: '488 МБ · обычная транскрибация', uk: '488 МБ · звичайна транскрибація', en: '488 MB · ordinary transcription' },
  },
  'large-v3-turbo-q8_0': {
    name: { ru: 'Более точная', uk: 'Точніша', en: 'More accurate' },
    description: { ru: '874 МБ · точнее, но медленнее', uk: '874 МБ · точніша, але повільніша', en: '874 MB · more accurate, but slower' },
  },
};

export function localModelTexts<T extends { id: string; name: string; description: string }>(model: T, language: Language): T {
  const known = Object.hasOwn(NAMES, model.id) ? NAMES[model.id] : undefined;
  if (!known) return model;
  return { ...model, name: known.name[language], description: known.description[language] };
}
