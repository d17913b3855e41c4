// The gallery panel: the newest screenshots and recordings of the output
// folders, with copy, open, show in the file manager and drag out into
// another program.
import { listen, type CommandName } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { DRAG_START_DISTANCE, RecentFeed, cardActions, countText, formatBytes, formatWhen, type CardAction, type RecentItem } from './gallery-model';
import { text, type Language } from './texts';
import { imageEditor } from '../editor/panel';
import { MEDIA_CHANGED_EVENT, OPEN_PANEL_EVENT } from './panels';
import { editorNotOpened, openEditorOn, openLatestProject, projectOfRecording } from './video-editor';
import { errorText } from '../shared/error-text';

const ICONS = {
  copy: 'M9 9h11v11H9zM5 15H4V4h11v1',
  open: 'M14 4h6v6M20 4l-9 9M18 14v6H4V6h6',
  reveal: 'M3 6h6l2 2h10v11H3zM12 13h5M15 11l2 2-2 2',
  folder: 'M3 6h6l2 2h10v11H3z',
  play: 'M9 7v10l8-5z',
  edit: 'M4 20l4-1 11-11-3-3L5 16z',
  film: 'M4 5h16v14H4zM8 5v14M16 5v14M4 9h4M4 15h4M16 9h4M16 15h4',
  collage: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM16.5 13v7M13 16.5h7',
};

export function svgIcon(path: string, cls = 'vx-icon'): SVGSVGElement {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add(cls);
  const p = document.createElementNS(ns, 'path');
  p.setAttribute('d', path);
  svg.append(p);
  return svg;
}

// What a card's buttons do with its file: the command, and what to say when it is done.
type CardAct = (command: CommandName, item: RecentItem, done?: string) => Promise<void>;

// One capture or recording of the gallery: its preview, name, facts and actions.
function galleryCard(item: RecentItem, now: number, ctx: ControlContext, act: CardAct): HTMLElement {
  const language: Language = ctx.language;
  const preview = h('button', { type: 'button', class: 'vx-gallery-preview', 'data-kind': item.kind,
    'aria-label': `${text('galleryOpen', language)}: ${item.name}`, title: item.name });
  if (item.thumbnailDataUrl) {
    const img = h('img', { src: item.thumbnailDataUrl, alt: '', draggable: 'false', loading: 'lazy' });
    preview.append(img);
  } else {
    preview.append(h('span', { class: 'vx-gallery-video' }, svgIcon(ICONS.play, 'vx-gallery-play')));
  }
  preview.append(h('span', { class: 'vx-gallery-badge' }, item.extension));
  // A recording the program did not finish keeps its working name.
  const unfinished = item.kind === 'video' && item.name.endsWith('.partial.mp4');
  if (unfinished) preview.append(h('span', { class: 'vx-gallery-unfinished' }, text('galleryUnfinished', language)));
  preview.addEventListener('click', () => void act('open_recent_media', item));
  dragOut(preview, () => ctx.invoke('start_recent_media_drag', { path: item.path }), (e) => ctx.notifyError(e));
  const button = (icon: string, label: 'galleryCopy' | 'galleryOpen' | 'galleryReveal' | 'collageAddRecent', command: CommandName, done?: string) => {
    const b = h('button', { type: 'button', class: 'vx-icon-button vx-gallery-action', 'aria-label': `${text(label, language)}: ${item.name}`,
      title: text(label, language), 'data-action': command }, svgIcon(icon));
    b.addEventListener('click', () => void act(command, item, done));
    return b;
  };
  // A capture opens in the image editor, served to this window by its URL.
  const edit = (url: string): HTMLElement => {
    const b = h('button', { type: 'button', class: 'vx-icon-button vx-gallery-action', 'aria-label': `${text('galleryEdit', language)}: ${item.name}`,
      title: text('galleryEdit', language), 'data-action': 'edit' }, svgIcon(ICONS.edit));
    b.addEventListener('click', () => {
      window.dispatchEvent(new CustomEvent(OPEN_PANEL_EVENT, { detail: 'editor' }));
      void imageEditor().openUrl(url, item.name);
    });
    return b;
  };
  // A recording opens in the video editor on its own project.
  const editVideo = (): HTMLElement => {
    const b = h('button', { type: 'button', class: 'vx-icon-button vx-gallery-action', 'aria-label': `${text('galleryOpenInEditor', language)}: ${item.name}`,
      title: text('galleryOpenInEditor', language), 'data-action': 'open-in-editor' }, svgIcon(ICONS.film));
    b.addEventListener('click', () => void openEditorOn(ctx.invoke, projectOfRecording(item.path)).catch((e) => ctx.notifyError(editorNotOpened(e, language))));
    return b;
  };
  const made: Record<CardAction, () => HTMLElement> = {
    copy: () => button(ICONS.copy, 'galleryCopy', 'copy_recent_image', text('galleryCopied', language)),
    edit: () => edit(item.resourceUrl ?? ''),
    collage: () => button(ICONS.collage, 'collageAddRecent', 'add_recent_image_to_collage', text('collageAdded', language)),
    'open-in-editor': editVideo,
    open: () => button(ICONS.open, 'galleryOpen', 'open_recent_media'),
    reveal: () => button(ICONS.reveal, 'galleryReveal', 'reveal_recent_media'),
  };
  const actions = h('div', { class: 'vx-gallery-actions' }, ...cardActions(item).map((action) => made[action]()));
  const meta = h('div', { class: 'vx-gallery-meta' },
    h('span', { class: 'vx-gallery-name', title: item.name }, item.name),
    h('span', { class: 'vx-gallery-facts vx-muted' },
      `${formatWhen(item.modifiedMs, language, now)} · ${formatBytes(item.bytes, language)}`));
  return h('li', { class: 'vx-gallery-card' + (unfinished ? ' is-unfinished' : ''), 'data-path': item.path }, preview, h('div', { class: 'vx-gallery-foot' }, meta, actions));
}

export function mountGallery(slot: HTMLElement, ctx: ControlContext): void {
  const language: Language = ctx.language;
  slot.classList.add('vx-gallery');
  slot.replaceChildren();
  const summary = h('span', { class: 'vx-gallery-summary', id: 'gallery-summary', 'aria-live': 'polite' });
  const folderButton = (id: string, command: CommandName, label: 'galleryScreenshotsFolder' | 'galleryVideosFolder') => {
    const b = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id }, svgIcon(ICONS.folder), text(label, language));
    b.addEventListener('click', () => void ctx.invoke(command).catch((e) => ctx.notifyError(errorText(e))));
    return b;
  };
  const latest = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'gallery-open-latest-project' },
    svgIcon(ICONS.film), text('galleryLatestProject', language));
  latest.addEventListener('click', () =>
    void openLatestProject(ctx.invoke).then(
      (opened) => {
        if (!opened) flash(slot, text('galleryNoProject', language));
      },
      (e) => ctx.notifyError(errorText(e)),
    ));
  const toolbar = h('div', { class: 'vx-gallery-toolbar' }, summary, h('span', { class: 'vx-spacer' }), latest,
    folderButton('gallery-open-screenshots', 'open_screenshot_directory', 'galleryScreenshotsFolder'),
    folderButton('gallery-open-videos', 'open_video_directory', 'galleryVideosFolder'));
  const grid = h('ul', { class: 'vx-gallery-grid', id: 'gallery-grid', 'aria-label': text('panelGallery', language) });
  const empty = h('p', { class: 'vx-gallery-empty vx-muted', id: 'gallery-empty', hidden: true }, text('galleryEmpty', language));
  slot.append(toolbar, grid, empty);

  const act: CardAct = (command, item, done) =>
    ctx.invoke(command, { path: item.path }).then(
      () => {
        if (done) flash(slot, done);
      },
      (e) => ctx.notifyError(errorText(e)),
    );

  const show = (items: RecentItem[]) => {
    const now = Date.now();
    const focusedPath = (document.activeElement?.closest('.vx-gallery-card') as HTMLElement | null)?.dataset.path;
    grid.replaceChildren(...items.map((item) => galleryCard(item, now, ctx, act)));
    empty.hidden = items.length > 0;
    summary.textContent = items.length > 0 ? countText(items.length, language) : '';
    if (focusedPath)
      [...grid.querySelectorAll<HTMLElement>('.vx-gallery-card')].find((c) => c.dataset.path === focusedPath)
        ?.querySelector<HTMLElement>('.vx-gallery-preview')?.focus({ preventScroll: true });
  };

  const feed = new RecentFeed(
    {
      invoke: ctx.invoke,
      listen: (event, handler) => listen(event, handler),
      active: () => {
        if (!slot.isConnected) {
          feed.stop();
          return false;
        }
        return document.visibilityState === 'visible';
      },
    },
    show,
    (message) => {
      empty.hidden = false;
      empty.textContent = message;
    },
  );
  void feed.start();
  // A rename keeps the folders' count, sizes and times, so the revision the
  // feed polls would not tell it.
  const changed = () => {
    if (slot.isConnected) void feed.reload();
    else window.removeEventListener(MEDIA_CHANGED_EVENT, changed);
  };
  window.addEventListener(MEDIA_CHANGED_EVENT, changed);
}

// A press on a preview that moves a few pixels hands the file to the
// desktop's drag and drop; the native side follows the held button, and
// Escape cancels.
function dragOut(target: HTMLElement, start: () => Promise<unknown>, failed: (message: string) => void): void {
  let from: { x: number; y: number } | undefined;
  let dragging = false;
  target.addEventListener('pointerdown', (e) => {
    if (e.button === 0) from = { x: e.clientX, y: e.clientY };
  });
  target.addEventListener('pointerup', () => (from = undefined));
  target.addEventListener('pointermove', (e) => {
    if (!from || dragging || (e.buttons & 1) === 0) return;
    if (Math.hypot(e.clientX - from.x, e.clientY - from.y) < DRAG_START_DISTANCE) return;
    from = undefined;
    dragging = true;
    target.classList.add('is-dragging');
    const suppressClick = (c: Event) => {
      c.stopImmediatePropagation();
      c.preventDefault();
    };
    target.addEventListener('click', suppressClick, { capture: true, once: true });
    start()
      .catch((err) => failed(errorText(err)))
      .finally(() => {
        dragging = false;
        target.classList.remove('is-dragging');
        setTimeout(() => target.removeEventListener('click', suppressClick, { capture: true }), 0);
      });
  });
  target.addEventListener('dragstart', (e) => e.preventDefault());
}

function flash(slot: HTMLElement, message: string): void {
  const note = slot.querySelector('.vx-gallery-flash') ?? h('div', { class: 'vx-gallery-flash', role: 'status', id: 'gallery-flash' });
  note.textContent = message;
  slot.append(note);
  window.setTimeout(() => note.remove(), 1800);
}
