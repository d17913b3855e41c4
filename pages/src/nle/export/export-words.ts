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
  processor: t('Совместимый — через процессор', 'Сумісний — через процесор', 'Compatible, on the processor'),
  processorCard: t(
    'Совместимый — через процессор, кодирует видеокарта, если может',
    'Сумісний — через процесор, кодує відеокарта, якщо може',
    'Compatible, on the processor, encoded by the graphics card where it can',
  ),
  gif: t('Совместимый — GIF через процессор', 'Сумісний — GIF через процесор', 'Compatible, a GIF on the processor'),
  gifCard: t(
    'Совместимый — GIF, кадры собирает видеокарта',
    'Сумісний — GIF, кадри збирає відеокарта',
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

// What to do about a destination the program refused, by the code it
// refused it with: the route has nothing to do with it, so the sentence
// speaks of the destination alone.
const DESTINATION = {
  EXPORT_FORMAT_MISMATCH: t(
    'Имя файла должно заканчиваться на .mp4 или .gif. Нажмите «Выбрать…» и задайте такое имя.',
    'Ім’я файлу має закінчуватися на .mp4 або .gif. Натисніть «Вибрати…» і задайте таке ім’я.',
    'The file’s name must end in .mp4 or .gif. Press Choose… and give it such a name.',
  ),
  EXPORT_PARENT_MISSING: t(
    'Выбранной папки больше нет. Нажмите «Выбрать…» и выберите место снова.',
    'Вибраної теки більше немає. Натисніть «Вибрати…» і виберіть місце знову.',
    'The chosen folder is no longer there. Press Choose… and choose the place again.',
  ),
  EXPORT_DESTINATION_NOT_LOCAL: t(
    'Выбранная папка не на диске этого компьютера. Нажмите «Выбрать…» и выберите папку на этом компьютере.',
    'Вибрана тека не на диску цього комп’ютера. Натисніть «Вибрати…» і виберіть теку на цьому комп’ютері.',
    'The chosen folder is not on this computer’s disk. Press Choose… and choose a folder on this computer.',
  ),
  EXPORT_DESTINATION_IN_PACKAGE: t(
    'Выбранная папка принадлежит проекту или программе. Нажмите «Выбрать…» и выберите другую папку.',
    'Вибрана тека належить проєкту чи програмі. Натисніть «Вибрати…» і виберіть іншу теку.',
    'The chosen folder belongs to a project or to the program. Press Choose… and choose another folder.',
  ),
  EXPORT_DESTINATION_IS_DIRECTORY: t(
    'Под этим именем уже есть папка. Нажмите «Выбрать…» и задайте другое имя.',
    'Під цим ім’ям уже є тека. Натисніть «Вибрати…» і задайте інше ім’я.',
    'A folder already has this name. Press Choose… and give the file another name.',
  ),
  EXPORT_DESTINATION_IS_PROJECT_MEDIA: t(
    'Под этим именем лежит файл, который использует проект. Нажмите «Выбрать…» и задайте другое имя.',
    'Під цим ім’ям лежить файл, який використовує проєкт. Натисніть «Вибрати…» і задайте інше ім’я.',
    'A file this project uses has this name. Press Choose… and give the export another name.',
  ),
  EXPORT_DESTINATION_EXISTS: t(
    'Файл с этим именем уже есть. Нажмите «Экспортировать» и согласитесь заменить его или нажмите «Выбрать…» и задайте другое имя.',
    'Файл із цим ім’ям уже є. Натисніть «Експортувати» і погодьтеся замінити його або натисніть «Вибрати…» і задайте інше ім’я.',
    'A file with this name is already there. Press Export and agree to replace it, or press Choose… and give another name.',
  ),
  other: t(
    'Это место нельзя использовать для экспорта. Нажмите «Выбрать…» и выберите место снова.',
    'Це місце не можна використати для експорту. Натисніть «Вибрати…» і виберіть місце знову.',
    'The export cannot be written there. Press Choose… and choose the place again.',
  ),
} as const;

// The codes of a refused destination that have no sentence of their own.
const OTHER_DESTINATION = new Set([
  'EXPORT_DESTINATION_INVALID',
  'EXPORT_DESTINATION_NOT_CHOSEN',
  'EXPORT_DESTINATION_PROTECTED',
  'EXPORT_DESTINATION_UNAVAILABLE',
]);

// The sentence for a refused destination, '' when `code` names none.
export function destinationSentence(code: string, language: Language): string {
  if (code !== 'other' && Object.hasOwn(DESTINATION, code)) return DESTINATION[code as keyof typeof DESTINATION][language];
  return OTHER_DESTINATION.has(code) ? DESTINATION.other[language] : '';
}

// A place the system would not write the export to, by the cause the
// program named beside its text: mended by choosing another place (or
// freeing space), never by another route.
const CAUSED = {
  permission: t(
    'В выбранную папку нельзя записать файл. Нажмите «Выбрать…» и выберите другую папку.',
    'До вибраної теки не можна записати файл. Натисніть «Вибрати…» і виберіть іншу теку.',
    'The chosen folder does not take new files. Press Choose… and choose another folder.',
  ),
  diskFull: t(
    'На диске с выбранной папкой нет места. Освободите место или нажмите «Выбрать…» и выберите другой диск.',
    'На диску з вибраною текою немає місця. Звільніть місце або натисніть «Вибрати…» і виберіть інший диск.',
    'The disk of the chosen folder is full. Free some space, or press Choose… and choose another disk.',
  ),
} as const;

// The sentence for a failure whose cause is the place written to, '' for
// any other cause.
export function causeSentence(cause: string | null, language: Language): string {
  return cause !== null && Object.hasOwn(CAUSED, cause) ? CAUSED[cause as keyof typeof CAUSED][language] : '';
}

const WORDS = {
  running: t('Работает: {n}', 'Працює: {n}', 'Running: {n}'),
  ran: t('Экспортировано способом {n}', 'Експортовано способом {n}', 'Exported with {n}'),
  details: t('Подробности', 'Подробиці', 'Details'),
  failed: t(
    'Экспорт не удался. Попробуйте ещё раз или выберите способ «Совместимый».',
    'Експорт не вдався. Спробуйте ще раз або виберіть спосіб «Сумісний».',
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
