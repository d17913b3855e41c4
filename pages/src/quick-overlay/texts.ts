// The quick-access page's texts in the three interface languages.
import type { ActionId, Language } from './model';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

export const ACTION_TEXTS: Record<ActionId, { label: ReturnType<typeof t>; description: ReturnType<typeof t> }> = {
  screenshot: { label: t('Скриншот', 'Скриншот', 'Screenshot'),
    description: t('Снимок области с редактором', 'Знімок області з редактором', 'Area capture with editor') },
  screenshotGroup: { label: t('В склейку', 'До склейки', 'Add to collage'),
    description: t('Добавить фрагмент в склейку', 'Додати фрагмент до склейки', 'Add an item to the collage') },
  recognize: { label: t('Распознать текст', 'Розпізнати текст', 'Recognize text'),
    description: t('Одно локальное распознавание', 'Одне локальне розпізнавання', 'Single local OCR capture') },
  recognizeGroup: { label: t('Добавить фрагмент в группу', 'Додати фрагмент до групи', 'Add item to group'),
    description: t('Добавить к группе текста', 'Додати до групи тексту', 'Append to the OCR group') },
  copyLast: { label: t('Копировать последнее', 'Копіювати останнє', 'Copy latest'),
    description: t('Скопировать последний результат', 'Скопіювати останній результат', 'Copy the latest result') },
  clearTextGroup: { label: t('Очистить группу текста', 'Очистити групу тексту', 'Clear OCR group'),
    description: t('Начать новую группу текста', 'Почати нову групу тексту', 'Start a new text group') },
  clearScreenshotGroup: { label: t('Очистить склейку', 'Очистити склейку', 'Clear collage'),
    description: t('Убрать группу изображений', 'Прибрати групу зображень', 'Remove the image group') },
  settings: { label: t('Настройки', 'Налаштування', 'Settings'),
    description: t('Открыть общие настройки', 'Відкрити загальні налаштування', 'Open general settings') },
  stitch: { label: t('Редактор склейки', 'Редактор склейки', 'Collage editor'),
    description: t('Открыть холст последней группы', 'Відкрити полотно останньої групи', 'Open the latest group canvas') },
  gallery: { label: t('Недавние снимки', 'Недавні знімки', 'Recent screenshots'),
    description: t('Открыть галерею снимков', 'Відкрити галерею знімків', 'Open screenshot gallery') },
  recordQuick: { label: t('Быстрая запись', 'Швидкий запис', 'Quick recording'),
    description: t('Записать выбранную область сразу в MP4', 'Записати вибрану область одразу в MP4',
      'Record the selected area directly to MP4') },
  recordPresentation: { label: t('Запись презентации', 'Запис презентації', 'Presentation recording'),
    description: t('Запись области с курсором, кликами и автоприближением',
      'Запис області з курсором, кліками та автонаближенням', 'Record an area with cursor, clicks, and auto zooms') },
};

export const TEXTS = {
  orb: t('Быстрый доступ Vexlo', 'Швидкий доступ Vexlo', 'Vexlo quick access'),
  ring: t('Быстрые действия', 'Швидкі дії', 'Quick actions'),
  busy: t('Недоступно во время записи', 'Недоступно під час запису', 'Not available while recording'),
} as const;

export function actionLabel(action: ActionId, language: Language): string {
  return ACTION_TEXTS[action].label[language];
}

export function actionDescription(action: ActionId, language: Language): string {
  return ACTION_TEXTS[action].description[language];
}

export function text(key: keyof typeof TEXTS, language: Language): string {
  return TEXTS[key][language];
}
