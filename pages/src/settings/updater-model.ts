// What the updater panel shows and offers, from the two replies it polls:
// the download's status and the update preparation's status. Pure, so the
// panel's whole state logic is tested without a window.
import type { Json } from '../bridge';
import { isObject } from './record';

export type DownloadState =
  | 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'pendingInstall' | 'cancelling'
  | 'cancelled' | 'noUpdate' | 'failed' | 'notConfigured' | 'recoveryRequired';

const DOWNLOAD_STATES: readonly string[] = ['idle', 'checking', 'available', 'downloading', 'ready', 'pendingInstall',
  'cancelling', 'cancelled', 'noUpdate', 'failed', 'notConfigured', 'recoveryRequired'];

export interface DownloadStatus {
  state: DownloadState;
  generation: number;
  version: string | null;
  bytes: number | null;
  receivedBytes: number;
  totalBytes: number | null;
}

export type PreparationPhase = 'idle' | 'preparing' | 'saved' | 'installing' | 'aborted';
const PHASES: readonly string[] = ['idle', 'preparing', 'saved', 'installing', 'aborted'];

export interface PreparationStatus {
  phase: PreparationPhase;
  operationId: string | null;
  installationAvailable: boolean;
  waitingFor: string[];
}

// What the preparation may wait for, in the order the status lists them.
export const WAITING_NAMES = ['settings_save', 'library_save', 'editor_save', 'nle_save', 'reels_save', 'presentation_save',
  'sticker_database', 'nle_renderer', 'integration_coverage', 'window_inventory'] as const;
export type WaitingName = (typeof WAITING_NAMES)[number];

const count = (v: Json | undefined): number | null =>
  typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null;

// A reply that does not have the status's shape reads as none.
export function downloadStatusOf(reply: Json): DownloadStatus | undefined {
  if (!isObject(reply) || typeof reply.state !== 'string' || !DOWNLOAD_STATES.includes(reply.state)) return undefined;
  return {
    state: reply.state as DownloadState,
    generation: count(reply.generation) ?? 0,
    version: typeof reply.version === 'string' ? reply.version : null,
    bytes: count(reply.bytes),
    receivedBytes: count(reply.receivedBytes) ?? 0,
    totalBytes: count(reply.totalBytes),
  };
}

export function preparationStatusOf(reply: Json): PreparationStatus | undefined {
  if (!isObject(reply) || typeof reply.phase !== 'string' || !PHASES.includes(reply.phase)) return undefined;
  const waiting = Array.isArray(reply.waitingFor) ? reply.waitingFor.filter((n): n is string => typeof n === 'string') : [];
  return {
    phase: reply.phase as PreparationPhase,
    operationId: typeof reply.operationId === 'string' ? reply.operationId : null,
    installationAvailable: reply.installationAvailable === true,
    waitingFor: waiting,
  };
}

// Whole percent received, never above 100; none without a total.
export function percentOf(received: number, total: number | null): number | null {
  if (total === null || total <= 0) return null;
  return Math.min(100, Math.floor((received * 100) / total));
}

// The panel's own part of the road: a preparation it began, and whether it
// has asked to install it.
export interface PanelRoad {
  operation: string | null;
  handedOver: boolean;
}

export type Primary = 'check' | 'download' | 'install' | null;
export type Cancel = 'download' | 'preparation' | null;

export type Headline =
  | 'notConfigured' | 'recoveryRequired' | 'unknown' | 'idle' | 'checking' | 'available' | 'downloading' | 'ready'
  | 'pendingInstall' | 'cancelling' | 'cancelled' | 'noUpdate' | 'failed' | 'preparing' | 'installing' | 'stopped';

export interface UpdaterView {
  headline: Headline;
  version: string | null;
  // Bytes of the artifact: received and expected (while downloading or ready).
  progress: { received: number; total: number; percent: number } | null;
  primary: Primary;
  cancel: Cancel;
  // The owners the preparation still waits for, known names only.
  waiting: WaitingName[];
  // The preparation is saved and every owner is held: hand over now.
  handOver: boolean;
}

const preparing = (p: PreparationStatus | undefined): boolean => p?.phase === 'preparing' || p?.phase === 'saved';

function progressOf(d: DownloadStatus): UpdaterView['progress'] {
  if (d.state !== 'downloading' && d.state !== 'ready') return null;
  const total = d.totalBytes ?? d.bytes;
  const percent = percentOf(d.receivedBytes, total);
  return total === null || percent === null ? null : { received: d.receivedBytes, total, percent };
}

export function updaterView(d: DownloadStatus | undefined, p: PreparationStatus | undefined, road: PanelRoad): UpdaterView {
  const view: UpdaterView = { headline: 'unknown', version: d?.version ?? null, progress: null, primary: null, cancel: null, waiting: [], handOver: false };
  if (!d) return view;
  view.progress = progressOf(d);
  if (d.state === 'notConfigured' || d.state === 'recoveryRequired') return { ...view, headline: d.state };
  if (road.handedOver || p?.phase === 'installing') return { ...view, headline: 'installing' };
  if (preparing(p)) {
    const ours = road.operation !== null && p?.operationId === road.operation;
    const waiting = (p?.waitingFor ?? []).filter((n): n is WaitingName => (WAITING_NAMES as readonly string[]).includes(n));
    return { ...view, headline: 'preparing', cancel: 'preparation', waiting,
      handOver: ours && p?.phase === 'saved' && p.installationAvailable === true && d.state === 'ready' };
  }
  const stopped = road.operation !== null && p?.phase === 'aborted' && p.operationId === road.operation;
  switch (d.state) {
    case 'checking':
    case 'downloading':
      return { ...view, headline: d.state, cancel: 'download' };
    case 'cancelling':
      return { ...view, headline: 'cancelling' };
    case 'available':
      return { ...view, headline: 'available', primary: 'download' };
    case 'ready':
      return { ...view, headline: stopped ? 'stopped' : 'ready', primary: 'install' };
    default:
      // idle, pendingInstall (a check resumes the saved candidate), noUpdate,
      // cancelled, failed.
      return { ...view, headline: d.state, primary: 'check' };
  }
}

// How often the panel asks: briskly while something moves, slowly at rest.
export function pollDelayMs(view: UpdaterView): number {
  const moving = view.headline === 'checking' || view.headline === 'downloading' || view.headline === 'cancelling' ||
    view.headline === 'preparing' || view.headline === 'installing' || view.headline === 'unknown';
  return moving ? 500 : 3000;
}
