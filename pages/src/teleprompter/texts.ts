// The teleprompter page's texts in the three interface languages.
export type Language = 'ru' | 'uk' | 'en';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

export const TEXTS = {
  placeholder: t(
    'Добавьте или вставьте свой сценарий. Во время записи это окно остаётся видимым для вас, но не попадает в итоговое видео.',
    'Додайте або вставте свій сценарій. Під час запису це вікно залишається видимим для вас, але не потрапляє до готового відео.',
    'Add or paste your script. During recording this window stays visible to you but is excluded from the finished video.',
  ),
  addFont: t('Добавить шрифт', 'Додати шрифт', 'Add font'),
  fontUnreadable: t('Не удалось прочитать файл шрифта', 'Не вдалося прочитати файл шрифту', 'Could not read the font file'),
  rehearse: t('Репетиция', 'Репетиція', 'Rehearse'),
  restart: t('С начала', 'З початку', 'Restart'),
  hide: t('Скрыть', 'Сховати', 'Hide'),
  move: t('Переместить', 'Перемістити', 'Move'),
  manual: t('Вручную', 'Вручну', 'Manual'),
  auto: t('Автопрокрутка', 'Автопрокрутка', 'Auto scroll'),
  voice: t('По голосу', 'За голосом', 'Voice'),
  voiceUnavailable: t(
    'Распознавание речи пока не подключено',
    'Розпізнавання мовлення ще не підключено',
    'Speech recognition is not connected yet',
  ),
  unavailable: t('Недоступно', 'Недоступно', 'Unavailable'),
  wpm: t('{n} слов/мин', '{n} слів/хв', '{n} wpm'),
  section: t('Раздел', 'Розділ', 'Section'),
  bookmark: t('Закладка', 'Закладка', 'Bookmark'),
  addSection: t('Добавить раздел', 'Додати розділ', 'Add section'),
  addBookmark: t('Добавить закладку', 'Додати закладку', 'Add bookmark'),
  shortcuts: t('Клавиши', 'Клавіші', 'Shortcuts'),
  pressKeys: t('Нажмите сочетание клавиш…', 'Натисніть комбінацію клавіш…', 'Press a key combination…'),
  alreadyAssigned: t('Уже назначено: {n}', 'Вже призначено: {n}', 'Already assigned to {n}'),
  none: t('Нет', 'Немає', 'None'),
  playPause: t('Старт / пауза', 'Старт / пауза', 'Play or pause'),
  rewindTenWords: t('Назад на 10 слов', 'Назад на 10 слів', 'Back 10 words'),
  previousSection: t('Предыдущий раздел', 'Попередній розділ', 'Previous section'),
  nextSection: t('Следующий раздел', 'Наступний розділ', 'Next section'),
  previousBookmark: t('Предыдущая закладка', 'Попередня закладка', 'Previous bookmark'),
  nextBookmark: t('Следующая закладка', 'Наступна закладка', 'Next bookmark'),
  speedDecrease: t('Медленнее', 'Повільніше', 'Decrease speed'),
  speedIncrease: t('Быстрее', 'Швидше', 'Increase speed'),
  undoJump: t('Отменить переход', 'Скасувати перехід', 'Undo navigation'),
  font: t('Шрифт', 'Шрифт', 'Font'),
  size: t('Размер', 'Розмір', 'Size'),
  loop: t('По кругу', 'По колу', 'Loop'),
} as const;

export type TextKey = keyof typeof TEXTS;

export function text(key: TextKey, language: Language, n?: string | number): string {
  const raw: string = TEXTS[key][language];
  return raw.replace('{n}', n === undefined ? '' : String(n));
}

export function languageOf(code: unknown): Language {
  return code === 'en' || code === 'uk' ? code : 'ru';
}
