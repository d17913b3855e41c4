// The image editor's own texts, in the three interface languages.
import type { Language, Localized } from '../annotate/tools';

const t = (ru: string, uk: string, en: string): Localized => ({ ru, uk, en });

export const EDITOR_TEXTS = {
  openImage: t('Открыть изображение', 'Відкрити зображення', 'Open image'),
  openProject: t('Открыть проект', 'Відкрити проєкт', 'Open project'),
  save: t('Сохранить', 'Зберегти', 'Save'),
  saveAs: t('Сохранить как…', 'Зберегти як…', 'Save as…'),
  exportPng: t('Экспорт PNG', 'Експорт PNG', 'Export PNG'),
  copy: t('Копировать', 'Копіювати', 'Copy'),
  undo: t('Отменить (Ctrl+Z)', 'Скасувати (Ctrl+Z)', 'Undo (Ctrl+Z)'),
  redo: t('Повторить (Ctrl+Y)', 'Повторити (Ctrl+Y)', 'Redo (Ctrl+Y)'),
  zoomIn: t('Увеличить (Ctrl+=)', 'Збільшити (Ctrl+=)', 'Zoom in (Ctrl+=)'),
  zoomOut: t('Уменьшить (Ctrl+-)', 'Зменшити (Ctrl+-)', 'Zoom out (Ctrl+-)'),
  zoomFit: t('По размеру окна (Ctrl+0)', 'За розміром вікна (Ctrl+0)', 'Fit to window (Ctrl+0)'),
  empty: t(
    'Откройте изображение или проект .vexlo, чтобы начать.',
    'Відкрийте зображення або проєкт .vexlo, щоб почати.',
    'Open an image or a .vexlo project to start.',
  ),
  layers: t('Слои', 'Шари', 'Layers'),
  noLayers: t('Слоёв пока нет', 'Шарів поки немає', 'No layers yet'),
  front: t('Вперёд', 'Вперед', 'Bring forward'),
  back: t('Назад', 'Назад', 'Send backward'),
  remove: t('Удалить', 'Видалити', 'Delete'),
  angle: t('Поворот, °', 'Поворот, °', 'Rotation, °'),
  size: t('Размер', 'Розмір', 'Size'),
  width: t('Ширина', 'Ширина', 'Width'),
  height: t('Высота', 'Висота', 'Height'),
  colour: t('Цвет', 'Колір', 'Colour'),
  stroke: t('Толщина', 'Товщина', 'Line width'),
  head: t('Наконечник', 'Наконечник', 'Head'),
  font: t('Шрифт', 'Шрифт', 'Font'),
  fontSans: t('Без засечек', 'Без зарубок', 'Sans serif'),
  fontSerif: t('С засечками', 'Із зарубками', 'Serif'),
  fontMono: t('Моноширинный', 'Моноширинний', 'Monospace'),
  fontDisplay: t('Заголовочный', 'Заголовковий', 'Display'),
  fontCustom: t('Свой шрифт', 'Власний шрифт', 'Your own font'),
  importFont: t('Импортировать шрифт…', 'Імпортувати шрифт…', 'Import a font…'),
  headClassic: t('Классический', 'Класичний', 'Classic'),
  headFilled: t('Крупный', 'Великий', 'Large'),
  headDouble: t('С двух сторон', 'З обох боків', 'Both ends'),
  headCustom: t('Своё изображение', 'Власне зображення', 'Your own picture'),
  reimportAssets: t(
    'Загрузите пользовательский шрифт или элемент заново в настройках редактора',
    'Завантажте власний шрифт або елемент знову в налаштуваннях редактора',
    'Import your custom font or element again in Editor settings',
  ),
  keepStyle: t('Сохранить стиль', 'Зберегти стиль', 'Keep this style'),
  copyStyle: t('Копировать стиль', 'Копіювати стиль', 'Copy style'),
  pasteStyle: t('Вставить стиль', 'Вставити стиль', 'Paste style'),
  keepElement: t('В библиотеку элементов', 'До бібліотеки елементів', 'Add to elements'),
  keepElementHint: t(
    'Сохранить слой как элемент: он появится в наборе стикеров (K), правый клик по нему — убрать',
    'Зберегти шар як елемент: він з’явиться в наборі стікерів (K), правий клік по ньому — прибрати',
    'Keep this layer as an element: it shows among the stickers (K); right-click it there to remove it',
  ),
  applyStyle: t('Применить стиль (правый клик — убрать)', 'Застосувати стиль (правий клік — прибрати)', 'Apply this style (right-click removes it)'),
  textPlaceholder: t('Текст', 'Текст', 'Text'),
  recoveryTitle: t('Найден несохранённый документ', 'Знайдено незбережений документ', 'An unsaved document was found'),
  recoveryText: t(
    'Редактор был закрыт, не сохранив изменения. Восстановить их?',
    'Редактор було закрито без збереження змін. Відновити їх?',
    'The editor closed without saving its changes. Restore them?',
  ),
  restore: t('Восстановить', 'Відновити', 'Restore'),
  unsavedTitle: t('Изменения не сохранены в проект', 'Зміни не збережено в проєкт', 'The changes are not saved as a project'),
  unsavedText: t(
    'Если открыть другой документ, они пропадут.',
    'Якщо відкрити інший документ, їх буде втрачено.',
    'Opening another document discards them.',
  ),
  discardChanges: t('Открыть без них', 'Відкрити без них', 'Open without them'),
  keepChanges: t('Оставить', 'Залишити', 'Keep them'),
  discard: t('Удалить', 'Видалити', 'Discard'),
  saved: t('Сохранено: {path}', 'Збережено: {path}', 'Saved: {path}'),
  exported: t('Экспортировано: {path}', 'Експортовано: {path}', 'Exported: {path}'),
  copied: t('Изображение скопировано', 'Зображення скопійовано', 'Image copied'),
  restored: t('Документ восстановлен', 'Документ відновлено', 'Document restored'),
  autosaveFailed: t('Автосохранение не удалось: {error}', 'Автозбереження не вдалося: {error}', 'Autosave failed: {error}'),
  notImage: t('Этот файл не открывается как изображение', 'Цей файл не відкривається як зображення', 'This file does not open as an image'),
  tooLarge: t('Изображение слишком большое', 'Зображення завелике', 'The image is too large'),
  stage: t('Холст', 'Полотно', 'Canvas'),
  ready: t('Готово', 'Готово', 'Ready'),
  updateHeld: t('Устанавливается обновление: изображение сохранено, правка вернётся, если обновление отменят', 'Встановлюється оновлення: зображення збережено, редагування повернеться, якщо оновлення скасують', 'An update is being installed: the picture is saved, and editing comes back if the update is cancelled'),
} satisfies Record<string, Localized>;

export type EditorTextKey = keyof typeof EDITOR_TEXTS;

export function editorText(key: EditorTextKey, language: Language): string {
  return EDITOR_TEXTS[key][language];
}
