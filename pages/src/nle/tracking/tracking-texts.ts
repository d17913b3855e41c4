// The Tracking panel's texts in the editor's three languages.
import type { Language } from '../texts';

const t3 = (ru: string, uk: string, en: string) => ({ ru, uk, en });

export const TRACKING_TEXTS = {
  tab: t3('Трекинг', 'Трекінг', 'Tracking'),
  clip: t3('Клип', 'Кліп', 'Clip'),
  what: t3('Что отслеживать', 'Що відстежувати', 'What to track'),
  point: t3('Точка', 'Точка', 'A point'),
  face: t3('Лицо', 'Обличчя', 'A face'),
  hands: t3('Рука', 'Рука', 'A hand'),
  pose: t3('Поза', 'Поза', 'A body pose'),
  person: t3('Человек', 'Людина', 'A person'),
  objects: t3('Объект', "Об'єкт", 'An object'),
  noClip: t3('На таймлайне нет видеоклипа', 'На таймлайні немає відеокліпу', 'No video clip is on the timeline'),
  pick: t3(
    'Щёлкните по кадру или двигайте точку стрелками',
    'Клацніть по кадру або рухайте точку стрілками',
    'Click the frame or move the point with the arrow keys',
  ),
  pickPreview: t3(
    'Щёлкните по кадру в просмотре, чтобы выбрать точку',
    'Клацніть по кадру в перегляді, щоб вибрати точку',
    'Click the picture in the preview to choose the point',
  ),
  pickLabel: t3('Кадр клипа под указателем воспроизведения: точка для трекинга', 'Кадр кліпу під курсором відтворення: точка для трекінгу', "The clip's frame under the playhead: the point to track"),
  at: t3('Точка: {n}', 'Точка: {n}', 'Point: {n}'),
  stillFailed: t3(
    'Кадр {n} не прочитан. Нажмите «Повторить» или передвиньте указатель воспроизведения на другой кадр.',
    'Кадр {n} не прочитано. Натисніть «Повторити» або пересуньте курсор відтворення на інший кадр.',
    'The frame at {n} could not be read. Press Try again, or move the playhead to another frame.',
  ),
  retry: t3('Повторить', 'Повторити', 'Try again'),
  noPoint: t3(
    'Сначала щёлкните по объекту в просмотре',
    "Спершу клацніть по об'єкту в перегляді",
    'Click the object in the preview first',
  ),
  offPicture: t3(
    'Щёлкните по изображению клипа: поставьте указатель воспроизведения на клип',
    'Клацніть по зображенню кліпу: поставте курсор відтворення на кліп',
    "Click the clip's picture, with the playhead on the clip",
  ),
  download: t3('Скачать модель', 'Завантажити модель', 'Download the model'),
  megabytes: t3('{n} МБ', '{n} МБ', '{n} MB'),
  downloading: t3('Скачивание {n}%', 'Завантаження {n}%', 'Downloading {n}%'),
  downloadFailed: t3('Модель не скачана: {n}', 'Модель не завантажено: {n}', 'The model was not downloaded: {n}'),
  downloadCancelled: t3('Скачивание отменено', 'Завантаження скасовано', 'The download was cancelled'),
  listFailed: t3('Список моделей недоступен: {n}', 'Список моделей недоступний: {n}', 'The model list is unavailable: {n}'),
  cancel: t3('Отмена', 'Скасувати', 'Cancel'),
  track: t3('Отследить', 'Відстежити', 'Track'),
  tracking: t3('Трекинг: кадр {n}', 'Трекінг: кадр {n}', 'Tracking: frame {n}'),
  tracked: t3('Сохранено кадров: {n}', 'Збережено кадрів: {n}', 'Frames stored: {n}'),
  trackFailed: t3('Трекинг не выполнен: {n}', 'Трекінг не виконано: {n}', 'Tracking failed: {n}'),
  trackCancelled: t3('Трекинг отменён', 'Трекінг скасовано', 'Tracking was cancelled'),
  needsSave: t3('Сохраните проект, чтобы сохранить трекинг', 'Збережіть проєкт, щоб зберегти трекінг', 'Save the project to keep tracking'),
  stored: t3('Сохранённый трекинг', 'Збережений трекінг', 'Stored tracking'),
  none: t3('Пока ничего', 'Поки нічого', 'Nothing yet'),
  matte: t3('Сделать маску человека', 'Зробити маску людини', 'Make a person matte'),
  matteAdded: t3('Маска человека добавлена, кадров: {n}', 'Маску людини додано, кадрів: {n}', 'Person matte added, frames: {n}'),
} as const;

export type TrackingKey = keyof typeof TRACKING_TEXTS;

export function trackingText(key: TrackingKey, language: Language, n?: string | number): string {
  return TRACKING_TEXTS[key][language].replace('{n}', n === undefined ? '' : String(n));
}
