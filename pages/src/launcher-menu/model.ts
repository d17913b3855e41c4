// The launcher menu window's content as data: the request it is handed, the
// sections of each menu with their items, and the generations that let a
// late list of an earlier request go. No DOM here.
import { camerasOf } from '../shared/camera-devices';
import { targetsOf, type CaptureTarget } from '../shared/capture-targets';
import { languageOf, type Language } from '../shared/recording-texts';

export type MenuKind = 'source' | 'camera' | 'countdown' | 'microphone';

export interface MenuRequest {
  menu: MenuKind;
  theme: 'dark' | 'light';
  language: Language;
  selectedSource: string;
  selectedMicrophone: string;
  selectedCamera: string;
  countdown: number;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

// Any menu name other than the three lists is the microphone's.
export function requestOf(payload: unknown): MenuRequest {
  const p = isRecord(payload) ? payload : {};
  const menu = p.menu === 'source' || p.menu === 'camera' || p.menu === 'countdown' ? p.menu : 'microphone';
  const countdown = typeof p.countdown === 'number' && Number.isFinite(p.countdown) ? p.countdown : 3;
  return {
    menu,
    theme: p.theme === 'dark' ? 'dark' : 'light',
    language: languageOf(p.language),
    selectedSource: str(p.selectedSource) || 'area',
    selectedMicrophone: str(p.selectedMicrophone),
    selectedCamera: str(p.selectedCamera),
    countdown,
  };
}

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });
export const MENU_TEXTS = {
  loading: t('Загрузка…', 'Завантаження…', 'Loading…'),
  noCountdown: t('Без отсчёта', 'Без відліку', 'No countdown'),
  seconds: t('{n} сек', '{n} с', '{n} sec'),
  countdown: t('Обратный отсчёт', 'Зворотний відлік', 'Countdown'),
  microphones: t('Микрофоны', 'Мікрофони', 'Microphones'),
  defaultMicrophone: t('Микрофон по умолчанию', 'Мікрофон за замовчуванням', 'Default microphone'),
  systemDefault: t('По умолчанию в системе', 'Типовий у системі', 'System default'),
  available: t('Доступен', 'Доступний', 'Available'),
  noMicrophones: t('Других микрофонов не найдено', 'Інших мікрофонів не знайдено', 'No other microphones found'),
  chooseArea: t('Выбрать область', 'Вибрати область', 'Choose area'),
  windows: t('Окна', 'Вікна', 'Windows'),
  displays: t('Экраны', 'Екрани', 'Displays'),
  noSources: t('Нет доступных источников', 'Немає доступних джерел', 'No sources available'),
  sourcesFailed: t('Не удалось загрузить окна и экраны', 'Не вдалося завантажити вікна та екрани', 'Could not load windows and displays'),
  cameras: t('Камеры', 'Камери', 'Cameras'),
  camera: t('Камера {n}', 'Камера {n}', 'Camera {n}'),
  noCameras: t('Камеры не найдены', 'Камери не знайдено', 'No cameras found'),
  camerasFailed: t('Камера недоступна', 'Камера недоступна', 'Camera access is unavailable'),
  menuLabel: t('Меню записи презентации', 'Меню запису презентації', 'Presentation recording menu'),
} as const;

export function menuText(key: keyof typeof MENU_TEXTS, language: Language, n?: number): string {
  return MENU_TEXTS[key][language].replace('{n}', n === undefined ? '' : String(n));
}

export interface MenuItem {
  value: string;
  label: string; // what the launcher shows after the choice
  text: string; // what the menu shows
  note?: string;
  thumbnail?: string;
  card?: boolean; // a capture target's card with its picture
  selected: boolean;
}

export interface MenuSection {
  heading: string | null;
  items: MenuItem[];
  empty?: string; // shown when there are no items
}

export function countdownSections(req: MenuRequest): MenuSection[] {
  const items = [0, 3, 5, 10].map((n) => {
    const text = n === 0 ? menuText('noCountdown', req.language) : menuText('seconds', req.language, n);
    return { value: String(n), label: text, text, selected: req.countdown === n };
  });
  return [{ heading: menuText('countdown', req.language), items }];
}

export interface AudioDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export function devicesOf(reply: unknown): AudioDevice[] {
  if (!Array.isArray(reply)) return [];
  return reply.flatMap((d) =>
    isRecord(d) && typeof d.id === 'string' && d.id !== ''
      ? [{ id: d.id, name: str(d.name) || d.id, isDefault: d.isDefault === true }]
      : [],
  );
}

export function microphoneSections(req: MenuRequest, devices: AudioDevice[]): MenuSection[] {
  const l = req.language;
  const first: MenuItem = {
    value: '',
    label: menuText('defaultMicrophone', l),
    text: menuText('defaultMicrophone', l),
    note: menuText('systemDefault', l),
    selected: req.selectedMicrophone === '',
  };
  const items = devices.map((d) => ({
    value: d.id,
    label: d.name,
    text: d.name,
    note: menuText(d.isDefault ? 'systemDefault' : 'available', l),
    selected: req.selectedMicrophone === d.id,
  }));
  return [
    { heading: menuText('microphones', l), items: [first] },
    { heading: null, items, empty: menuText('noMicrophones', l) },
  ];
}

// `targets` null: the list could not be had.
export function sourceSections(req: MenuRequest, targets: CaptureTarget[] | null): MenuSection[] {
  const l = req.language;
  const area: MenuItem = { value: 'area', label: 'Area', text: menuText('chooseArea', l), selected: req.selectedSource === 'area' };
  const out: MenuSection[] = [{ heading: null, items: [area] }];
  if (targets === null) return [...out, { heading: null, items: [], empty: menuText('sourcesFailed', l) }];
  if (targets.length === 0) return [...out, { heading: null, items: [], empty: menuText('noSources', l) }];
  for (const [kind, heading] of [['window', 'windows'], ['screen', 'displays']] as const) {
    const group = targets.filter((t) => t.kind === kind);
    if (group.length === 0) continue;
    out.push({
      heading: menuText(heading, l),
      items: group.map((t) => ({
        value: t.id,
        label: t.title,
        text: t.title,
        note: t.subtitle || undefined,
        thumbnail: t.thumbnailDataUrl,
        card: true,
        selected: req.selectedSource === t.id,
      })),
    });
  }
  return out;
}

export { targetsOf };

// A camera as the menu shows it (the native list's entries have more).
export interface CameraDevice {
  id: string;
  name: string;
}

export { camerasOf };

// `cameras` null: the cameras could not be listed. A camera without a
// name is "Camera <n>".
export function cameraSections(req: MenuRequest, cameras: CameraDevice[] | null): MenuSection[] {
  const l = req.language;
  if (cameras === null) return [{ heading: menuText('cameras', l), items: [], empty: menuText('camerasFailed', l) }];
  const items = cameras.map((c, i) => {
    const name = c.name.trim() || menuText('camera', l, i + 1);
    return { value: c.id, label: name, text: name, selected: req.selectedCamera === c.id };
  });
  return [{ heading: menuText('cameras', l), items, empty: menuText('noCameras', l) }];
}

// Each request is a generation; what arrives for an older one is dropped.
export class Generations {
  private n = 0;
  next(): number {
    this.n += 1;
    return this.n;
  }
  current(generation: number): boolean {
    return generation === this.n;
  }
}

// The item the keyboard lands on when a menu opens: the selected one, else the first.
export function initialFocus(sections: MenuSection[]): number {
  const items = sections.flatMap((s) => s.items);
  const i = items.findIndex((item) => item.selected);
  return items.length === 0 ? -1 : Math.max(i, 0);
}

// Arrow keys, Home and End over `count` items, wrapping around.
export function moveFocus(index: number, count: number, key: string): number | null {
  if (count <= 0) return null;
  if (key === 'ArrowDown' || key === 'ArrowRight') return (index + 1) % count;
  if (key === 'ArrowUp' || key === 'ArrowLeft') return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}
