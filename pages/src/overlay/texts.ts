// The overlay's own texts.
import type { Language, Localized } from '../annotate/tools';

const t = (ru: string, uk: string, en: string): Localized => ({ ru, uk, en });

export const TEXTS = {
  hintVideo: t('Выделите область для записи', 'Виділіть область для запису', 'Select an area to record'),
  hintGroup: t('Добавить выделение в группу', 'Додати виділення до групи', 'Add selection to group'),
  hintText: t('Выделите область с текстом', 'Виділіть область із текстом', 'Select an area containing text'),
  cancel: t('отмена', 'скасувати', 'cancel'),
  recognizing: t('Локальное распознавание…', 'Локальне розпізнавання…', 'Recognizing locally…'),
  tipScreenshot: t(
    'Клик — окно · Перетаскивание — своя область · Alt — элемент внутри окна · Пробел — весь экран',
    'Клік — вікно · Перетягування — своя область · Alt — елемент усередині вікна · Пробіл — весь екран',
    'Click — window · Drag — custom area · Alt — element inside window · Space — full screen',
  ),
  tipCollage: t(
    'Склейка · после подтверждения фрагмент добавится в общее изображение',
    'Склейка · після підтвердження фрагмент додасться до спільного зображення',
    'Collage · after confirmation, the item will be added to the combined image',
  ),
  saving: t('Сохранение снимка…', 'Збереження знімка…', 'Saving capture…'),
  updatingCollage: t('Обновление склейки…', 'Оновлення склейки…', 'Updating collage…'),
  settingsCopied: t('Настройки скопированы', 'Налаштування скопійовано', 'Settings copied'),
  settingsNotCopied: t('Не удалось скопировать настройки', 'Не вдалося скопіювати налаштування', 'Could not copy settings'),
  settingsApplied: t('Настройки применены', 'Налаштування застосовано', 'Settings applied'),
  noCompatible: t('Нет совместимых настроек', 'Немає сумісних налаштувань', 'No compatible settings'),
  cancelButton: t('Отмена (Esc)', 'Скасувати (Esc)', 'Cancel (Esc)'),
} satisfies Record<string, Localized>;

export function text(key: keyof typeof TEXTS, language: Language): string {
  return TEXTS[key][language];
}

export function languageOf(code: unknown): Language {
  return code === 'ru' || code === 'uk' ? code : 'en';
}
