// The annotation tools, in toolbar order, with their shortcuts and groups;
// the capture overlay and the image editor show the same ones.

export type ToolId =
  | 'capture'
  | 'capture-ellipse'
  | 'capture-free'
  | 'move'
  | 'rect'
  | 'ellipse'
  | 'freehand'
  | 'sticker'
  | 'line'
  | 'arrow'
  | 'text'
  | 'blur'
  | 'pixelate'
  | 'highlight'
  | 'spotlight'
  | 'speech'
  | 'step';

export type Language = 'ru' | 'uk' | 'en';
export type Localized = Record<Language, string>;

export interface Tool {
  id: ToolId;
  label: Localized;
  description: Localized;
  key: string; // KeyboardEvent.code
  shift: boolean;
  group: 'capture' | 'draw' | 'effects' | 'callouts';
}

const t = (ru: string, uk: string, en: string): Localized => ({ ru, uk, en });

export const TOOLS: readonly Tool[] = [
  { id: 'capture', label: t('Область', 'Область', 'Area'), description: t('Прямоугольный снимок', 'Прямокутний знімок', 'Rectangular capture'), key: 'KeyM', shift: false, group: 'capture' },
  { id: 'capture-ellipse', label: t('Круг', 'Коло', 'Circle'), description: t('Круглый снимок', 'Круглий знімок', 'Circular capture'), key: 'KeyM', shift: true, group: 'capture' },
  { id: 'capture-free', label: t('Лассо', 'Ласо', 'Lasso'), description: t('Произвольная область', 'Довільна область', 'Free-form area'), key: 'KeyW', shift: false, group: 'capture' },
  { id: 'move', label: t('Выбор', 'Вибір', 'Select'), description: t('Выбрать, переместить, повернуть или изменить размер', 'Вибрати, перемістити, повернути або змінити розмір', 'Select, move, rotate, or resize'), key: 'KeyV', shift: false, group: 'draw' },
  { id: 'rect', label: t('Прямоугольник', 'Прямокутник', 'Rectangle'), description: t('Прямоугольник', 'Прямокутник', 'Rectangle'), key: 'KeyR', shift: false, group: 'draw' },
  { id: 'ellipse', label: t('Эллипс', 'Еліпс', 'Ellipse'), description: t('Эллипс', 'Еліпс', 'Ellipse'), key: 'KeyO', shift: false, group: 'draw' },
  { id: 'freehand', label: t('Перо', 'Перо', 'Pen'), description: t('Линия от руки', 'Лінія від руки', 'Freehand line'), key: 'KeyP', shift: true, group: 'draw' },
  { id: 'sticker', label: t('Стикеры', 'Стікери', 'Stickers'), description: t('Добавить стикер', 'Додати стікер', 'Add sticker'), key: 'KeyK', shift: false, group: 'draw' },
  { id: 'line', label: t('Линия', 'Лінія', 'Line'), description: t('Прямая линия', 'Пряма лінія', 'Straight line'), key: 'KeyL', shift: false, group: 'draw' },
  { id: 'arrow', label: t('Стрелка', 'Стрілка', 'Arrow'), description: t('Стрелка выбранного стиля', 'Стрілка вибраного стилю', 'Arrow with the selected style'), key: 'KeyL', shift: true, group: 'draw' },
  { id: 'text', label: t('Текст', 'Текст', 'Text'), description: t('Текст с сохранённым оформлением', 'Текст зі збереженим оформленням', 'Text with the saved appearance'), key: 'KeyT', shift: false, group: 'draw' },
  { id: 'blur', label: t('Размытие', 'Розмиття', 'Blur'), description: t('Размыть выбранную область', 'Розмити вибрану область', 'Blur the selected area'), key: 'KeyB', shift: false, group: 'effects' },
  { id: 'pixelate', label: t('Пиксели', 'Пікселі', 'Pixelate'), description: t('Пикселизировать выбранную область', 'Пікселізувати вибрану область', 'Pixelate the selected area'), key: 'KeyP', shift: false, group: 'effects' },
  { id: 'highlight', label: t('Маркер', 'Маркер', 'Highlight'), description: t('Полупрозрачный маркер', 'Напівпрозорий маркер', 'Translucent color highlighter'), key: 'KeyH', shift: false, group: 'effects' },
  { id: 'spotlight', label: t('Фокус', 'Фокус', 'Spotlight'), description: t('Размыть всё вне области', 'Розмити все поза областю', 'Blur everything outside the area'), key: 'KeyS', shift: false, group: 'effects' },
  { id: 'speech', label: t('Выноска', 'Виноска', 'Callout'), description: t('Текстовая выноска', 'Текстова виноска', 'Text callout'), key: 'KeyC', shift: false, group: 'callouts' },
  { id: 'step', label: t('Шаг', 'Крок', 'Step'), description: t('Автоматически нумеруемый шаг', 'Автоматично нумерований крок', 'Automatically numbered step'), key: 'KeyN', shift: false, group: 'callouts' },
];

export const CAPTURE_TOOLS: ReadonlySet<ToolId> = new Set(['capture', 'capture-ellipse', 'capture-free']);

// The toolbar: the tools named in the editor settings, and always "capture"
// and "sticker"; all of them when the settings name none.
export function visibleTools(visible: readonly string[] | undefined): Tool[] {
  const named = new Set(visible ?? []);
  const all = !visible || visible.length === 0;
  return TOOLS.filter((tool) => all || named.has(tool.id) || tool.id === 'capture' || tool.id === 'sticker');
}

// The tool of a key press without Ctrl, Alt or the system key.
export function toolForKey(
  tools: readonly Tool[],
  e: { code: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean },
): ToolId | null {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  return tools.find((tool) => tool.key === e.code && tool.shift === e.shiftKey)?.id ?? null;
}

export function shortcutText(tool: Tool): string {
  return (tool.shift ? 'Shift + ' : '') + tool.key.replace(/^Key/, '');
}

export function tooltip(tool: Tool, language: Language): string {
  return `${tool.description[language]} (${shortcutText(tool)})`;
}
