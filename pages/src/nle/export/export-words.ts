// What the export dialog tells a person, in the interface's language: why a
// project exports on the processor route (one sentence, from the code of the
// first thing the fast route refused), which route runs, and its questions. The routes'
// own wording (their labels, the full refusal) goes under Details only.
import type { Language } from '../texts';

type Entry = { ru: string; uk: string; en: string };
const t = (ru: string, uk: string, en: string): Entry => ({ ru, uk, en });

// Why the fast route did not take the project, by what the project has.
const WHY = {
  transition: t(
    'В проекте есть переход, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є перехід, тому він експортується через процесор; це довше.',
    'This project has a transition, so it exports on the processor route; that takes longer.',
  ),
  text: t(
    'В проекте есть текст поверх видео, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є текст поверх відео, тому він експортується через процесор; це довше.',
    'This project has text over the video, so it exports on the processor route; that takes longer.',
  ),
  captions: t(
    'В проекте есть субтитры в таком стиле, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є субтитри в такому стилі, тому він експортується через процесор; це довше.',
    'This project has captions in a style the fast route cannot draw, so it exports on the processor route; that takes longer.',
  ),
  motion: t(
    'В проекте есть анимированный шаблон, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є анімований шаблон, тому він експортується через процесор; це довше.',
    'This project has a motion template, so it exports on the processor route; that takes longer.',
  ),
  camera: t(
    'В проекте есть изображение с камеры в таком виде, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є зображення з камери в такому вигляді, тому він експортується через процесор; це довше.',
    'This project has a camera picture the fast route cannot draw, so it exports on the processor route; that takes longer.',
  ),
  sound: t(
    'В проекте изменён звук, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті змінено звук, тому він експортується через процесор; це довше.',
    'This project has edited sound, so it exports on the processor route; that takes longer.',
  ),
  speed: t(
    'В проекте изменена скорость клипа, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті змінено швидкість кліпу, тому він експортується через процесор; це довше.',
    'This project changes a clip’s speed, so it exports on the processor route; that takes longer.',
  ),
  layers: t(
    'В проекте несколько слоёв видео или картинок, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті кілька шарів відео чи зображень, тому він експортується через процесор; це довше.',
    'This project layers several videos or pictures, so it exports on the processor route; that takes longer.',
  ),
  media: t(
    'Один из файлов проекта недоступен быстрому способу, поэтому проект экспортируется через процессор; это дольше.',
    'Один із файлів проєкту недоступний швидкому способу, тому проєкт експортується через процесор; це довше.',
    'One of the project’s files cannot be read by the fast route, so it exports on the processor route; that takes longer.',
  ),
  size: t(
    'Выбранный размер не подходит быстрому способу, поэтому проект экспортируется через процессор; это дольше.',
    'Вибраний розмір не підходить швидкому способу, тому проєкт експортується через процесор; це довше.',
    'The chosen size does not suit the fast route, so it exports on the processor route; that takes longer.',
  ),
  other: t(
    'В проекте есть то, что быстрый способ не рисует, поэтому он экспортируется через процессор; это дольше.',
    'У проєкті є те, чого швидкий спосіб не малює, тому він експортується через процесор; це довше.',
    'This project has something the fast route cannot draw, so it exports on the processor route; that takes longer.',
  ),
} as const;

export type RefusalKind = keyof typeof WHY;

// The thing of the document a refusal of the fast route named, by the code
// the program gave it; a code this page does not know says "other".
export function refusalKind(code: string): RefusalKind {
  return Object.hasOwn(WHY, code) ? (code as RefusalKind) : 'other';
}

export function refusalSentence(code: string, language: Language): string {
  return WHY[refusalKind(code)][language];
}

// The route that runs, by the label its job carries.
const ROUTE = {
  fast: t('Vaderaziz — быстрый способ', 'Vaderaziz — швидкий спосіб', 'Vaderaziz, the fast route'),
  processor: t('Compatible — через процессор', 'Compatible — через процесор', 'Compatible, on the processor'),
  processorCard: t(
    'Compatible — через процессор, кодирует видеокарта, если может',
    'Compatible — через процесор, кодує відеокарта, якщо може',
    'Compatible, on the processor, encoded by the graphics card where it can',
  ),
  gif: t('Compatible — GIF через процессор', 'Compatible — GIF через процесор', 'Compatible, a GIF on the processor'),
  gifCard: t(
    'Compatible — GIF, кадры собирает видеокарта',
    'Compatible — GIF, кадри збирає відеокарта',
    'Compatible, a GIF composed by the graphics card',
  ),
} as const;

const CARD_ENCODERS = new Set(['nvidia-nvenc', 'intel-qsv', 'amd-amf']);

export function routeName(backend: string, language: Language): string {
  if (backend === 'd3d11-surfaces' || backend === 'vulkan-direct') return ROUTE.fast[language];
  // The hardware trials report the card's encoder they try.
  if (backend === 'compatible-hardware-encoder' || CARD_ENCODERS.has(backend)) return ROUTE.processorCard[language];
  if (backend.startsWith('gif-gpu-compose-palette-')) return ROUTE.gifCard[language];
  if (backend.startsWith('gif-palette-')) return ROUTE.gif[language];
  return ROUTE.processor[language];
}

const WORDS = {
  running: t('Работает: {n}', 'Працює: {n}', 'Running: {n}'),
  ran: t('Экспортировано способом {n}', 'Експортовано способом {n}', 'Exported with {n}'),
  details: t('Подробности', 'Подробиці', 'Details'),
  failed: t(
    'Экспорт не удался. Попробуйте ещё раз или выберите способ Compatible.',
    'Експорт не вдався. Спробуйте ще раз або виберіть спосіб Compatible.',
    'The export did not finish. Try again, or choose the Compatible route.',
  ),
  busy: t(
    'В этот файл уже идёт другой экспорт. Дождитесь его конца или выберите другой файл.',
    'У цей файл уже йде інший експорт. Дочекайтеся його кінця або виберіть інший файл.',
    'Another export is already writing this file. Wait for it to finish, or choose another file.',
  ),
  replaceQuestion: t(
    'Файл {n} уже есть. Заменить его?',
    'Файл {n} вже є. Замінити його?',
    'The file {n} already exists. Replace it?',
  ),
  replace: t('Заменить', 'Замінити', 'Replace'),
  keep: t('Не заменять', 'Не замінювати', 'Keep it'),
  noGraphicsCard: t(
    'На этом компьютере нет видеокарты для кодирования: экспорт идёт через процессор.',
    'На цьому комп’ютері немає відеокарти для кодування: експорт іде через процесор.',
    'This computer has no graphics card to encode with: the export runs on the processor.',
  ),
} as const;

export type WordKey = keyof typeof WORDS;

export function words(key: WordKey, language: Language, n = ''): string {
  return WORDS[key][language].replace('{n}', n);
}
