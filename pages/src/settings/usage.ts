// The overview: totals and the last seven days, kept current while shown.
import type { Json } from '../bridge';
import { h } from '../shared/dom';
import { isObject } from './record';
import { text, type Language } from './texts';

interface Day {
  date: string;
  captures: number;
  ocr: number;
  videos: number;
  total: number;
}

const num = (v: Json | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function days(summary: Json): Day[] {
  if (!isObject(summary) || !Array.isArray(summary.days)) return [];
  return summary.days.filter(isObject).map((d) => ({
    date: typeof d.date === 'string' ? d.date : '',
    captures: num(d.captures), ocr: num(d.ocr), videos: num(d.videos), total: num(d.total),
  }));
}

function weekday(date: string, language: Language): string {
  const [y, m, d] = date.split('-').map(Number);
  if (!y || !m || !d) return date;
  return new Date(y, m - 1, d).toLocaleDateString(language, { weekday: 'short' });
}

// Minutes of video: tenths below ten minutes, so that a short recording
// shows (ten seconds read 0 when rounded to whole minutes).
export function videoMinutes(ms: number): number {
  if (!(ms > 0)) return 0;
  const minutes = ms / 60000;
  return minutes < 10 ? Math.max(0.1, Math.round(minutes * 10) / 10) : Math.round(minutes);
}

export function renderUsage(summary: Json, language: Language): HTMLElement {
  if (!isObject(summary)) return h('p', { class: 'vx-muted', id: 'usage-summary' }, text('usageUnavailable', language));
  const format = new Intl.NumberFormat(language, { maximumFractionDigits: 1 });
  const card = (value: number, label: string, id: string) =>
    h('div', { class: 'vx-stat', id }, h('div', { class: 'vx-stat-value' }, format.format(value)), h('div', { class: 'vx-stat-label' }, label));
  const week = days(summary);
  const peak = Math.max(1, ...week.map((d) => d.total));
  const bars = week.map((d) => {
    const part = (n: number, kind: string) => h('div', { class: 'vx-bar-part vx-bar-' + kind, style: `flex-grow:${n}` });
    const bar = h('div', { class: 'vx-bar', style: `height:${Math.round((d.total / peak) * 100)}%`, title: `${d.date}: ${d.total}` },
      part(d.videos, 'videos'), part(d.ocr, 'ocr'), part(d.captures, 'captures'));
    return h('div', { class: 'vx-bar-column' }, h('div', { class: 'vx-bar-track' }, bar),
      h('div', { class: 'vx-bar-count' }, format.format(d.total)), h('div', { class: 'vx-bar-day' }, weekday(d.date, language)));
  });
  const legend = h('div', { class: 'vx-legend' },
    ...(['captures', 'ocr', 'videos'] as const).map((k) => h('span', { class: 'vx-legend-item' }, h('i', { class: 'vx-bar-' + k }),
      text(k === 'captures' ? 'chartCaptures' : k === 'ocr' ? 'chartOcr' : 'chartVideos', language))));
  return h('div', { class: 'vx-usage', id: 'usage-summary' },
    h('div', { class: 'vx-stats' },
      card(num(summary.todayActions), text('today', language), 'usage-today'),
      card(num(summary.totalCaptures), text('totalCaptures', language), 'usage-captures'),
      card(num(summary.totalOcr), text('totalOcr', language), 'usage-ocr'),
      card(videoMinutes(num(summary.totalVideoDurationMs)), text('totalVideo', language), 'usage-video')),
    h('div', { class: 'vx-chart' }, ...bars), legend);
}
