// The editor workspace's media bin: imports, relinks, copies into the
// package, the preview report, and the bin's list.
import {
  addAsset, appendAsset, findClip, probeReadable, sequenceEnd, type NleDocument, type Obj, type Probe,
} from '../document/document';
import { button, el, tip } from '../dom';
import { previewReport, revealPreviewReport, savePreviewReport } from '../preview/preview-report';
import { applyRelink, isOffline, requestRelink } from '../media/relink';
import { consolidateAsset, consolidateProject, externalAssetIds, withOwnedCopies } from '../media/consolidate';
import type { TrackSummary } from '../tracking/tracking-panel';
import { trackRequest } from '../agent/agent-tracking';
import { text, type Language } from '../texts';
import type { ProxyStatus } from '../media/proxies';
import { errorText } from '../../shared/error-text';
import { assetTip, kindLabel, shownNameOr } from '../document/shown-names';
import type { MediaResource } from '../media/media-resource';
import type { WorkspaceHost } from './workspace-host';
import { recordsOf, replyOf } from '../jobs/job-reply';
import { placeAtPlayhead } from '../media/media-place';

// What the media bin's work uses of the workspace.
export type MediaHost = Pick<
  WorkspaceHost,
  'admit' | 'mediaBin' | 'consolidate' | 'edit' | 'frames'
  | 'invoke' | 'lanes' | 'language' | 'offline' | 'paintLog' | 'playheadUs' | 'proxies' | 'rate' | 'refusalLine'
  | 'refuse' | 'relink' | 'render' | 'renderBin' | 'resources' | 'selected' | 'session' | 'setStatus' | 'thumbnails'
  | 'tracking'
>;

export async function importMedia(this: MediaHost): Promise<void> {
  let chosen: MediaResource[];
  try {
    chosen = recordsOf(await this.invoke('nle_choose_media_paths', {}), 'media').map((r) => replyOf<MediaResource>(r, 'media', ['path', 'resourceUrl']));
  } catch (error) {
    this.refuse('import', error);
    return;
  }
  await this.admit(chosen);
}

// Probes each admitted file and adds it to the bin; the first media of an
// empty timeline also goes onto it unless `place` is false. The ids of
// the assets added.
// The agent's tracking.track: the Tracking panel's run over a clip.
export async function track(this: MediaHost, p: Record<string, unknown>): Promise<TrackSummary> {
  const panel = this.tracking;
  if (!panel) throw new Error('The tracking panel is not mounted');
  const request = trackRequest(p, await panel.catalogue());
  return panel.run(request.clipId, request.model, request.point);
}

export async function admit(this: MediaHost, items: MediaResource[], place = true): Promise<string[]> {
  const added: string[] = [];
  for (const item of Array.isArray(items) ? items : []) {
    if (!item || typeof item.path !== 'string') continue;
    if (typeof item.resourceUrl === 'string') this.resources.set(item.path, item.resourceUrl);
    let probe: Probe;
    try {
      probe = replyOf<Probe>(await this.invoke('nle_probe_asset', { path: item.path }), 'probe', ['path', 'kind']);
    } catch (error) {
      this.refuse('import', error);
      continue;
    }
    if (!probeReadable(probe)) {
      this.setStatus('importUnreadable', item.path.split(/[\\/]/).pop() ?? item.path);
      continue;
    }
    await this.edit('media', (doc) => {
      const empty = place && sequenceEnd(doc) === 0;
      const next = addAsset(doc, probe);
      added.push(next.assetId);
      return empty ? appendAsset(next.doc, next.assetId) : next.doc;
    });
  }
  return added.filter((id) => this.session.doc.assets[id]);
}

export function offline(this: MediaHost, asset: Obj): boolean {
  return isOffline(asset, (path) => this.resources.has(path));
}

// Points an offline asset at its file again (the desktop's chooser picks it)
// and rewrites the asset as one edit, so the preview shows the file again.
export async function relink(this: MediaHost, assetId: string, replacementPath: string | null = null): Promise<void> {
  const asset = this.session.doc.assets[assetId];
  if (!asset) return;
  let reply;
  try {
    reply = await requestRelink(this.invoke, asset, replacementPath);
  } catch (error) {
    this.refuse('relink', error);
    return;
  }
  if (!reply) return;
  for (const m of reply.mediaResources) this.resources.set(m.path, m.resourceUrl);
  const probe = reply.probe;
  await this.edit('media', (doc) => applyRelink(doc, assetId, probe));
}

export async function savePreviewReportOfWorkspace(this: MediaHost): Promise<void> {
  const report = previewReport(
    {
      doc: this.session.doc,
      playheadUs: this.playheadUs,
      rate: this.rate,
      cachedFrames: this.frames.size,
      paints: this.paintLog.paints,
    },
    new Date(),
    navigator.userAgent,
  );
  try {
    const path = await savePreviewReport(this.invoke, report);
    // What was saved, in words; the file's place behind Details, and the
    // file shown in its folder at a click.
    this.setStatus('previewReportSaved');
    this.refusalLine.showDetails(path, {
      label: text('reveal', this.language),
      run: () =>
        void revealPreviewReport(this.invoke, path).catch((error) => this.refuse('reveal', `${path}\n${errorText(error)}`)),
    });
  } catch (error) {
    this.refuse('report', error);
  }
}

// Copies one asset's file (or, for null, every external file) into the
// package and points the assets at the copies as one edit.
export async function consolidate(this: MediaHost, assetId: string | null): Promise<void> {
  if (this.mediaBin.consolidating) return;
  const doc = this.session.doc;
  const ids = assetId === null ? externalAssetIds(doc) : [assetId];
  if (ids.length === 0) return;
  this.mediaBin.consolidating = true;
  this.mediaBin.progress.hidden = false;
  this.mediaBin.progress.removeAttribute('value');
  this.setStatus('consolidating', ids.map((id) => String(doc.assets[id]?.name ?? id)).join(', '));
  this.renderBin(doc);
  try {
    const projectPath = this.session.projectPath;
    const copies =
      assetId === null
        ? await consolidateProject(this.invoke, projectPath, doc)
        : [await consolidateAsset(this.invoke, projectPath, doc, assetId)];
    for (const c of copies) if (c.resourceUrl) this.resources.set(c.path, c.resourceUrl);
    await this.session.edit({ scope: 'media', apply: (d) => withOwnedCopies(d, copies) });
    this.setStatus('consolidated');
  } catch (error) {
    this.refuse('copy', error);
  } finally {
    this.mediaBin.consolidating = false;
    this.mediaBin.progress.hidden = true;
    this.renderBin(this.session.doc);
  }
}

// A proxy's badge in the bin: its word, and for one that could not be made
// a sentence of what that means (the program's own text is in the log).
export function proxyBadge(proxy: ProxyStatus, language: Language): { label: string; tip: string | null } {
  if (proxy.url) return { label: text('proxyReady', language), tip: null };
  if (proxy.phase === 'failed' || proxy.phase === 'cancelled')
    return { label: text('proxyFailed', language), tip: proxy.phase === 'failed' ? text('proxyFailedTip', language) : null };
  return { label: text('proxyProgress', language, proxy.percent), tip: null };
}

export function renderBin(this: MediaHost, doc: NleDocument): void {
  this.mediaBin.list.replaceChildren();
  this.mediaBin.consolidateAll.disabled = this.mediaBin.consolidating || externalAssetIds(doc).length === 0;
  const assets = Object.values(doc.assets).filter((a) => a.kind === 'video' || a.kind === 'audio' || a.kind === 'image');
  if (assets.length === 0) el('li', 'nle-muted', this.mediaBin.list, text('mediaEmpty', this.language));
  for (const asset of assets) {
    const li = el('li', 'nle-asset', this.mediaBin.list);
    const thumb = this.thumbnails.url(String(asset.id));
    if (thumb) {
      const img = el('img', 'nle-thumb', li);
      img.src = thumb;
      img.alt = '';
    }
    el('span', 'nle-asset-name', li, shownNameOr(asset.name, asset.kind, this.language));
    tip(li, assetTip(asset, this.language));
    el('span', 'nle-asset-kind', li, kindLabel(asset.kind, this.language));
    const id = String(asset.id);
    if (this.offline(asset)) {
      li.classList.add('nle-asset-offline');
      el('span', 'nle-badge nle-offline-badge', li, text('offline', this.language));
      button('nle-small nle-relink', text('relink', this.language), li, () => void this.relink(id));
    }
    if (!this.session.privateRecovery && externalAssetIds(doc).includes(id)) {
      const label = text('consolidateAsset', this.language);
      const title = text('consolidateAssetTitle', this.language);
      button('nle-small', label, li, () => void this.consolidate(id), title).disabled = this.mediaBin.consolidating;
    }
    const proxy = this.proxies.status(id);
    if (proxy) {
      const shown = proxyBadge(proxy, this.language);
      const badge = el('span', 'nle-badge nle-proxy', li, shown.label);
      badge.dataset.phase = proxy.url ? 'ready' : proxy.phase;
      if (shown.tip) tip(badge, shown.tip);
    }
    button('nle-small', '+', li, () => void addToTimeline.call(this, id), text('addToTimeline', this.language));
  }
}

// The bin's +: the item at the playhead, selected, its lane brought into view.
export async function addToTimeline(this: MediaHost, assetId: string): Promise<void> {
  let placed: string | null = null;
  const at = this.playheadUs;
  const selected = this.selected;
  await this.edit('timeline', (d) => {
    const result = placeAtPlayhead(d, assetId, at, selected);
    placed = result.clipId;
    return result.doc;
  });
  revealClip.call(this, placed);
}

// A clip just put in, selected and its lane scrolled into view, so the
// person sees where it went.
export function revealClip(this: MediaHost, clipId: string | null): void {
  if (!clipId || !findClip(this.session.doc, clipId)) return;
  this.selected = clipId;
  this.render();
  const node = this.lanes.querySelector(`[data-clip-id="${clipId}"]`) as HTMLElement | null;
  node?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
}
