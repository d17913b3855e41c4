// A number as a person of the interface's language writes it: a decimal
// comma in Russian and Ukrainian, a point in English; no grouping, so a
// figure never breaks across a narrow line.
type Language = 'ru' | 'uk' | 'en';

export const LOCALES: Record<Language, string> = { ru: 'ru-RU', uk: 'uk-UA', en: 'en-GB' };

export function localNumber(value: number, language: Language, digits: { min?: number; max: number }): string {
  return new Intl.NumberFormat(LOCALES[language], {
    minimumFractionDigits: digits.min ?? digits.max,
    maximumFractionDigits: digits.max,
    useGrouping: false,
  }).format(value);
}
