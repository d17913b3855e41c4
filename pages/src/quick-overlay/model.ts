// What the quick-access page knows without the DOM: the payload and layout
// it is handed, the ring's geometry, the actions' catalogue and where a
// tooltip goes.
import type { Json } from '../bridge';

export type Language = 'ru' | 'uk' | 'en';
export type Activation = 'hover' | 'ctrlHover' | 'click';
export type DockEdge = 'left' | 'right' | 'top' | 'bottom';

export interface Layout {
  extendRight: boolean;
  extendDown: boolean;
  originX: number;
  originY: number;
  arcStart: number;
  arcSpan: number;
  dockEdge: DockEdge | null;
}

export interface Payload {
  interfaceLanguage: Language;
  interfaceTheme: string;
  activation: Activation;
  opacity: number;
  actions: string[];
  videoPhase: string;
  layout: Layout;
}

export const COLLAPSED_SIDE = 64;
export const PANEL_SIDE = 280;
export const RAIL_RADIUS = 43;
// The band the action chips sit on, between the rail and the panel's edge.
export const BAND_INNER = 52;
export const BAND_OUTER = 130;
export const CHIP_RADIUS = 91;

export const DEFAULT_LAYOUT: Layout = Object.freeze({
  extendRight: true, extendDown: true, originX: 32, originY: 32, arcStart: -90, arcSpan: 360, dockEdge: null,
}) as Layout;

export const DEFAULT_PAYLOAD: Payload = Object.freeze({
  interfaceLanguage: 'ru',
  interfaceTheme: 'system',
  activation: 'ctrlHover',
  opacity: 40,
  actions: ['screenshot', 'recognize', 'screenshotGroup', 'copyLast', 'settings'],
  videoPhase: 'idle',
  layout: DEFAULT_LAYOUT,
}) as Payload;

export const THEME_KEY = 'vexlo-resolved-theme-v1';

// The actions the ring can show, in no particular order; the payload orders them.
export const KNOWN_ACTIONS = [
  'screenshot', 'screenshotGroup', 'recognize', 'recognizeGroup', 'copyLast', 'clearTextGroup',
  'clearScreenshotGroup', 'settings', 'stitch', 'gallery', 'recordQuick', 'recordPresentation',
] as const;
export type ActionId = (typeof KNOWN_ACTIONS)[number];

const RECORDING_ACTIONS: readonly string[] = ['recordQuick', 'recordPresentation'];
const BUSY_PHASES: readonly string[] = ['selecting', 'countdown', 'recording', 'paused', 'finalizing'];

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// Every layout received is laid over the default, never over the last one.
export function layoutOf(value: unknown, base: Layout = DEFAULT_LAYOUT): Layout {
  const v = isObject(value) ? value : {};
  const num = (x: unknown, d: number) => (typeof x === 'number' && Number.isFinite(x) ? x : d);
  const bool = (x: unknown, d: boolean) => (typeof x === 'boolean' ? x : d);
  const edge = v.dockEdge;
  return {
    extendRight: bool(v.extendRight, base.extendRight),
    extendDown: bool(v.extendDown, base.extendDown),
    originX: num(v.originX, base.originX),
    originY: num(v.originY, base.originY),
    arcStart: num(v.arcStart, base.arcStart),
    arcSpan: num(v.arcSpan, base.arcSpan),
    dockEdge: edge === 'left' || edge === 'right' || edge === 'top' || edge === 'bottom' ? edge
      : 'dockEdge' in v ? null : base.dockEdge,
  };
}

export function languageOf(code: unknown): Language {
  return code === 'en' || code === 'uk' ? code : 'ru';
}

// Rounded and held within 5..100 percent.
export function clampOpacity(value: unknown, fallback = DEFAULT_PAYLOAD.opacity): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  return Math.min(100, Math.max(5, Math.round(n)));
}

// A payload laid over what the page held so far; unreadable fields keep it.
export function payloadOf(value: Json, held: Payload = DEFAULT_PAYLOAD): Payload {
  if (!isObject(value)) return held;
  const activation = value.activation;
  return {
    interfaceLanguage: 'interfaceLanguage' in value ? languageOf(value.interfaceLanguage) : held.interfaceLanguage,
    interfaceTheme: typeof value.interfaceTheme === 'string' ? value.interfaceTheme : held.interfaceTheme,
    activation: activation === 'hover' || activation === 'ctrlHover' || activation === 'click' ? activation : held.activation,
    opacity: clampOpacity(value.opacity, held.opacity),
    actions: Array.isArray(value.actions) ? value.actions.filter((a): a is string => typeof a === 'string') : held.actions,
    videoPhase: typeof value.videoPhase === 'string' ? value.videoPhase : held.videoPhase,
    layout: layoutOf(value.layout),
  };
}

// "system" (or anything unknown) follows the desktop's preference.
export function resolveTheme(theme: unknown, prefersDark: boolean): 'dark' | 'light' {
  if (theme === 'dark' || theme === 'light') return theme;
  return prefersDark ? 'dark' : 'light';
}

// The ring's actions: unknown ids left out.
export function ringActions(actions: readonly string[]): ActionId[] {
  return actions.filter((a): a is ActionId => (KNOWN_ACTIONS as readonly string[]).includes(a));
}

export function actionDisabled(action: string, phase: string): boolean {
  return RECORDING_ACTIONS.includes(action) && BUSY_PHASES.includes(phase);
}

export function sameActions(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export interface Slice {
  start: number;   // degrees, 0 right, growing clockwise on screen
  span: number;
  centre: number;
}

// One action takes 120 degrees in the middle of the layout's arc; more cut
// the arc into equal slices.
export function slices(count: number, layout: Layout): Slice[] {
  if (count <= 0) return [];
  let start = layout.arcStart;
  let span = layout.arcSpan;
  if (count === 1) {
    start = layout.arcStart + layout.arcSpan / 2 - 60;
    span = 120;
  }
  const each = span / count;
  return Array.from({ length: count }, (_, i) => ({ start: start + i * each, span: each, centre: start + (i + 0.5) * each }));
}

export function polar(originX: number, originY: number, radius: number, degrees: number): { x: number; y: number } {
  const r = (degrees * Math.PI) / 180;
  return { x: originX + radius * Math.cos(r), y: originY + radius * Math.sin(r) };
}

// SVG path of an annular sector, with a small gap at each side so the
// slices read apart.
export function sectorPath(ox: number, oy: number, inner: number, outer: number, slice: Slice, gapDegrees = 1.5): string {
  const full = slice.span >= 359.999;
  const gap = full ? 0 : Math.min(gapDegrees, slice.span / 4);
  const a0 = slice.start + gap;
  const a1 = slice.start + slice.span - gap;
  if (full) {
    const p = (r: number) => `M ${ox - r} ${oy} a ${r} ${r} 0 1 0 ${2 * r} 0 a ${r} ${r} 0 1 0 ${-2 * r} 0 Z`;
    return `${p(outer)} ${p(inner)}`;
  }
  const large = a1 - a0 > 180 ? 1 : 0;
  const f = (v: number) => Math.round(v * 100) / 100;
  const o0 = polar(ox, oy, outer, a0), o1 = polar(ox, oy, outer, a1);
  const i1 = polar(ox, oy, inner, a1), i0 = polar(ox, oy, inner, a0);
  return `M ${f(o0.x)} ${f(o0.y)} A ${outer} ${outer} 0 ${large} 1 ${f(o1.x)} ${f(o1.y)} ` +
    `L ${f(i1.x)} ${f(i1.y)} A ${inner} ${inner} 0 ${large} 0 ${f(i0.x)} ${f(i0.y)} Z`;
}

export interface Box { x: number; y: number; width: number; height: number }

const TIP_GAP = 10;
const TIP_MARGIN = 8;

// Where an action's tooltip goes: 10 px from the action, at least 8 px
// inside the page; above when there is room, else below; beside the action
// when docked left or right, below when docked at the top, above at the
// bottom.
export function placeTooltip(action: Box, tip: { width: number; height: number }, page: { width: number; height: number },
  dock: DockEdge | null): { x: number; y: number; side: 'above' | 'below' | 'left' | 'right' } {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
  const cx = action.x + action.width / 2;
  const cy = action.y + action.height / 2;
  let side: 'above' | 'below' | 'left' | 'right';
  if (dock === 'left') side = 'right';
  else if (dock === 'right') side = 'left';
  else if (dock === 'top') side = 'below';
  else if (dock === 'bottom') side = 'above';
  else side = action.y - TIP_GAP - tip.height >= TIP_MARGIN ? 'above' : 'below';
  let x: number, y: number;
  if (side === 'above' || side === 'below') {
    x = cx - tip.width / 2;
    y = side === 'above' ? action.y - TIP_GAP - tip.height : action.y + action.height + TIP_GAP;
  } else {
    y = cy - tip.height / 2;
    x = side === 'left' ? action.x - TIP_GAP - tip.width : action.x + action.width + TIP_GAP;
  }
  return {
    x: clamp(x, TIP_MARGIN, page.width - TIP_MARGIN - tip.width),
    y: clamp(y, TIP_MARGIN, page.height - TIP_MARGIN - tip.height),
    side,
  };
}

// The next action along the ring for an arrow key, wrapping; null when the
// key does not move.
export function ringStep(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  if (key === 'ArrowRight' || key === 'ArrowDown') return (index + 1) % count;
  if (key === 'ArrowLeft' || key === 'ArrowUp') return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}
