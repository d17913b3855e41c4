// The collage panel: the screenshot group's canvas with its layers, moved
// by mouse or keys, resized, turned, restacked, locked, merged and sorted
// into folders; undo and redo, auto layout, images added from files, copy,
// save and clear; a layer or the canvas cropped by typed numbers or by a
// box drawn with the mouse and nudged by keys. Every edit replies the group's new status; a capture
// into the group announces itself with `screenshot-group-changed`.
import { FRAME_PX, caption, framed, mirrored } from './collage-pictures';
import { listen, type Json } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { cropEdit, cropKey, type Area } from './collage-crop';
import { makeCropper, type Cropper } from './collage-cropper';
import { EMPTY_STATUS, cropBox, dragTarget, editForKey, fitScale, refusalKey, statusOf, type CollageItem, type CollageStatus, type Edit } from './collage-model';
import { text, type Language, type TextKey } from './texts';
import { svgIcon } from './gallery';
import { LAYER_ICONS } from './collage-icons';
import { errorText } from '../shared/error-text';

const STAGE_HEIGHT = 320;

export function mountCollage(slot: HTMLElement, ctx: ControlContext): void {
  const language: Language = ctx.language;
  const t = (key: TextKey) => text(key, language);
  slot.classList.add('vx-collage');
  slot.replaceChildren();

  let status: CollageStatus = EMPTY_STATUS;
  let chosen: number | undefined;
  const picked = new Set<number>();
  let busy = Promise.resolve();
  let scale = 1;
  let cropping: { cropper: Cropper; area: Area; itemId?: number } | undefined;

  const summary = h('span', { class: 'vx-collage-summary', id: 'collage-summary', 'aria-live': 'polite' });
  const note = h('div', { class: 'vx-collage-note', id: 'collage-note', role: 'status' });
  const stage = h('div', { class: 'vx-collage-stage', id: 'collage-stage', tabindex: 0, role: 'group', 'aria-label': t('collageStage') });
  const layers = h('ul', { class: 'vx-collage-layers', id: 'collage-layers', 'aria-label': t('collageLayers') });
  const empty = h('p', { class: 'vx-muted', id: 'collage-empty' }, t('collageEmpty'));
  const width = h('input', { type: 'number', min: 1, max: 32000, id: 'collage-width', class: 'vx-collage-size' });
  const height = h('input', { type: 'number', min: 1, max: 32000, id: 'collage-height', class: 'vx-collage-size' });

  const flash = (message: string) => {
    note.textContent = message;
    window.setTimeout(() => {
      if (note.textContent === message) note.textContent = '';
    }, 2500);
  };

  const refused = (e: unknown) => {
    const message = errorText(e);
    const key = refusalKey(message, status.items.length === 0);
    ctx.notifyError(key ? t(key) : message);
  };

  // Edits go one after another, each replying the new status.
  const run = (edit: Edit, after?: (reply: Json) => void) => {
    busy = busy.then(() =>
      ctx.invoke(edit.command, edit.args).then(
        (answer) => {
          const reply = answer as Json;
          if (after) after(reply);
          if (edit.command !== 'save_screenshot_group' && edit.command !== 'clear_screenshot_group' && reply !== null) show(statusOf(reply));
          if (edit.command === 'clear_screenshot_group') void refresh();
        },
        (e) => refused(e),
      ),
    );
    return busy;
  };
  const refresh = () =>
    ctx.invoke('get_screenshot_group_status').then((reply) => show(statusOf(reply)), (e) => refused(e));

  const button = (id: string, label: TextKey, onClick: () => void) => {
    const b = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id }, t(label));
    b.addEventListener('click', onClick);
    return b;
  };
  const pickedIds = () => status.items.filter((i) => picked.has(i.id)).map((i) => i.id);
  // A layer's picture fetched, redrawn in the page and handed back.
  const picture = (item: CollageItem, edit: (dataUrl: string) => Promise<Edit>) =>
    void ctx.invoke('get_screenshot_group_item_data_url', { id: item.id })
      .then((url) => edit(String(url)))
      .then((e) => run(e), (e) => refused(e));
  const captionText = h('input', { type: 'text', class: 'vx-input vx-collage-caption', id: 'collage-caption-text',
    'aria-label': t('collageCaption'), placeholder: t('collageCaption') });
  const addCaption = button('collage-caption', 'collageAddCaption', () => {
    const words = captionText.value.trim();
    if (words === '') return;
    void run({ command: 'add_screenshot_group_overlay', args: { dataUrl: caption(words), x: 16, y: 16, kind: 'caption', metadataJson: null } },
      () => (captionText.value = ''));
  });
  const toolbar = h('div', { class: 'vx-collage-toolbar', role: 'toolbar', 'aria-label': t('panelStitch') },
    button('collage-undo', 'collageUndo', () => void run({ command: 'undo_screenshot_group' })),
    button('collage-redo', 'collageRedo', () => void run({ command: 'redo_screenshot_group' })),
    button('collage-layout', 'collageAutoLayout', () => void run({ command: 'auto_layout_screenshot_group' })),
    button('collage-import', 'collageImport', () => void run({ command: 'import_screenshot_group_images' })),
    button('collage-merge', 'collageMerge', () => void run({ command: 'merge_screenshot_group_items', args: { ids: pickedIds() } })),
    button('collage-folder', 'collageGroup', () =>
      void run({ command: 'create_screenshot_group_from_items', args: { name: `${t('collageFolderName')} ${status.folders.length + 1}`, itemIds: pickedIds() } })),
    button('collage-copy', 'collageCopy', () => void run({ command: 'copy_screenshot_group' }, () => flash(t('collageCopied')))),
    button('collage-save', 'collageSave', () =>
      void run({ command: 'save_screenshot_group' }, (path) => flash(t('collageSaved').replace('{path}', String(path))))),
    button('collage-clear', 'collageClear', () => void run({ command: 'clear_screenshot_group' })),
    captionText, addCaption);

  const resize = button('collage-resize', 'collageResize', () => {
    const item = status.items.find((i) => i.id === chosen);
    const w = Number(width.value), hgt = Number(height.value);
    if (!item || !Number.isInteger(w) || !Number.isInteger(hgt) || w < 1 || hgt < 1) return;
    void run({ command: 'resize_screenshot_group_item', args: { id: item.id, x: item.x, y: item.y, width: w, height: hgt } });
  });
  const sizeRow = h('div', { class: 'vx-collage-sizes' },
    h('label', { for: 'collage-width' }, t('collageWidth')), width,
    h('label', { for: 'collage-height' }, t('collageHeight')), height, resize);

  // A crop of the chosen layer, in its own pixels.
  const number = (id: string, min: number) => h('input', { type: 'number', min, max: 32000, id, class: 'vx-collage-size' });
  const cropX = number('collage-crop-x', 0), cropY = number('collage-crop-y', 0);
  const cropW = number('collage-crop-width', 1), cropH = number('collage-crop-height', 1);
  const crop = button('collage-crop', 'collageCrop', () => {
    const item = status.items.find((i) => i.id === chosen);
    const box = cropBox([cropX.value, cropY.value, cropW.value, cropH.value]);
    if (item && box) void run({ command: 'crop_screenshot_group_item', args: { id: item.id, ...box } });
  });
  const cropRow = h('div', { class: 'vx-collage-sizes' },
    h('label', { for: 'collage-crop-x' }, 'X'), cropX, h('label', { for: 'collage-crop-y' }, 'Y'), cropY,
    h('label', { for: 'collage-crop-width' }, t('collageWidth')), cropW,
    h('label', { for: 'collage-crop-height' }, t('collageHeight')), cropH, crop,
    button('collage-crop-draw', 'collageCropDraw', () => startCrop(true)));

  // The canvas: fixed at a size of its own, or following the layers.
  const canvasW = number('collage-canvas-width', 1), canvasH = number('collage-canvas-height', 1);
  const fixed = h('input', { type: 'checkbox', id: 'collage-canvas-fixed', class: 'vx-check' });
  fixed.addEventListener('change', () => void run({ command: 'set_screenshot_group_canvas_fixed', args: { fixed: fixed.checked } }));
  const canvasSize = button('collage-canvas-resize', 'collageCanvasResize', () => {
    const box = cropBox(['0', '0', canvasW.value, canvasH.value]);
    if (box) void run({ command: 'resize_screenshot_group_canvas', args: { width: box.width, height: box.height } });
  });
  const canvasRow = h('div', { class: 'vx-collage-sizes' },
    h('label', { for: 'collage-canvas-width' }, t('collageWidth')), canvasW,
    h('label', { for: 'collage-canvas-height' }, t('collageHeight')), canvasH, canvasSize,
    fixed, h('label', { for: 'collage-canvas-fixed' }, t('collageCanvasFixed')),
    button('collage-canvas-crop', 'collageCanvasCrop', () => startCrop(false)));

  // A crop box over the chosen layer or the whole canvas; the layer's box
  // also fills the typed fields, so either way ends in the same crop.
  const stopCrop = () => {
    if (!cropping) return;
    cropping.cropper.element.remove();
    cropping = undefined;
    stage.classList.remove('is-cropping');
    if (note.textContent === t('collageCropHint')) note.textContent = '';
  };
  const applyCrop = () => {
    if (!cropping) return;
    const edit = cropEdit(cropping.cropper.box(), cropping.area, cropping.itemId);
    stopCrop();
    if (edit) void run(edit);
  };
  function startCrop(onLayer: boolean): void {
    stopCrop();
    const item = onLayer ? status.items.find((i) => i.id === chosen) : undefined;
    if (onLayer ? !item : status.items.length === 0) return;
    const area = item ? { width: item.width, height: item.height } : { width: status.canvasWidth, height: status.canvasHeight };
    const origin = item ? { left: item.x * scale, top: item.y * scale } : { left: 0, top: 0 };
    const cropper = makeCropper(origin, area, scale, t('collageCropBox'), (box) => {
      if (!item) return;
      [cropX.value, cropY.value, cropW.value, cropH.value] = [box.x, box.y, box.width, box.height].map(String);
    }, applyCrop);
    cropping = { cropper, area, itemId: item?.id };
    stage.append(cropper.element);
    stage.classList.add('is-cropping');
    note.textContent = t('collageCropHint');
    stage.focus({ preventScroll: true });
  }

  slot.append(toolbar, summary, stage, empty, canvasRow, sizeRow, cropRow, layers, h('p', { class: 'vx-muted vx-collage-keys' }, t('collageKeys')), note);

  const choose = (id: number | undefined, focus = false) => {
    if (cropping && cropping.itemId !== id) stopCrop();
    chosen = id;
    for (const el of stage.querySelectorAll<HTMLElement>('.vx-collage-item')) el.classList.toggle('is-chosen', Number(el.dataset.id) === id);
    for (const el of layers.querySelectorAll<HTMLElement>('.vx-collage-layer')) el.setAttribute('aria-current', String(Number(el.dataset.id) === id));
    const item = status.items.find((i) => i.id === id);
    width.value = item ? String(item.width) : '';
    height.value = item ? String(item.height) : '';
    cropX.value = cropY.value = item ? '0' : '';
    cropW.value = width.value;
    cropH.value = height.value;
    if (focus) stage.focus({ preventScroll: true });
  };

  const stageItem = (item: CollageItem, scale: number): HTMLElement => {
    const el = h('div', { class: 'vx-collage-item', 'data-id': item.id, title: text('collageLayer', language).replace('{id}', String(item.id)) });
    el.style.left = `${item.x * scale}px`;
    el.style.top = `${item.y * scale}px`;
    el.style.width = `${Math.max(1, item.width * scale)}px`;
    el.style.height = `${Math.max(1, item.height * scale)}px`;
    if (item.thumbnailDataUrl) el.append(h('img', { src: item.thumbnailDataUrl, alt: '', draggable: 'false' }));
    if (item.locked) el.classList.add('is-locked');
    // A drag moves the layer where the button is let go.
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      choose(item.id, true);
      if (item.locked) return;
      const from = { x: e.clientX, y: e.clientY };
      el.setPointerCapture?.(e.pointerId);
      const move = (m: PointerEvent) => {
        el.style.transform = `translate(${m.clientX - from.x}px, ${m.clientY - from.y}px)`;
      };
      const up = (u: PointerEvent) => {
        el.removeEventListener('pointermove', move);
        el.removeEventListener('pointerup', up);
        el.style.transform = '';
        const dx = u.clientX - from.x, dy = u.clientY - from.y;
        if (dx === 0 && dy === 0) return;
        const to = dragTarget(item, dx, dy, scale);
        void run({ command: 'move_screenshot_group_item', args: { id: item.id, x: to.x, y: to.y } });
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', up);
    });
    return el;
  };

  const iconButton = (label: string, action: string, onClick: () => void, icon = action) => {
    const b = h('button', { type: 'button', class: 'vx-icon-button', 'aria-label': label, title: label, 'data-action': action },
      svgIcon(LAYER_ICONS[icon] ?? LAYER_ICONS.edit));
    b.addEventListener('click', onClick);
    return b;
  };

  const layerRow = (item: CollageItem): HTMLElement => {
    const name = text('collageLayer', language).replace('{id}', String(item.id));
    const pick = h('input', { type: 'checkbox', class: 'vx-check', 'aria-label': name, 'data-pick': item.id });
    pick.checked = picked.has(item.id);
    pick.addEventListener('change', () => (pick.checked ? picked.add(item.id) : picked.delete(item.id)));
    const select = h('button', { type: 'button', class: 'vx-collage-layer-name' }, `${name} · ${item.width}×${item.height}`);
    select.addEventListener('click', () => choose(item.id, true));
    const folder = h('select', { class: 'vx-collage-layer-folder', 'aria-label': `${t('collageFolderName')}: ${name}` });
    folder.append(h('option', { value: '' }, t('collageNoFolder')));
    for (const f of status.folders) {
      const option = h('option', { value: String(f.id) }, f.name);
      option.selected = item.folderId === f.id;
      folder.append(option);
    }
    folder.addEventListener('change', () =>
      void run({ command: 'set_screenshot_group_item_folder', args: { id: item.id, folderId: folder.value === '' ? null : Number(folder.value) } }));
    const own = status.folders.find((f) => f.id === item.folderId);
    const rename = own ? h('input', { type: 'text', class: 'vx-input vx-collage-folder-name', value: own.name,
      'aria-label': `${t('collageRenameFolder')}: ${own.name}`, 'data-folder': own.id }) : null;
    rename?.addEventListener('change', () => {
      const named = rename.value.trim();
      if (own && named !== '' && named !== own.name) void run({ command: 'rename_screenshot_group_folder', args: { folderId: own.id, name: named } });
    });
    const actions = h('span', { class: 'vx-collage-layer-actions' },
      iconButton(item.locked ? t('collageUnlock') : t('collageLock'), 'lock',
        () => void run({ command: 'set_screenshot_group_item_locked', args: { id: item.id, locked: !item.locked } }),
        item.locked ? 'lock' : 'unlock'),
      iconButton(t('collageEdit'), 'edit', () => void run({ command: 'open_screenshot_group_item_in_editor', args: { id: item.id } })),
      iconButton(t('collageRotateLeft'), 'rotate-left', () => void run({ command: 'rotate_screenshot_group_item', args: { id: item.id, degrees: -90 } })),
      iconButton(t('collageRotateRight'), 'rotate-right', () => void run({ command: 'rotate_screenshot_group_item', args: { id: item.id, degrees: 90 } })),
      iconButton(t('collageFront'), 'front', () => void run({ command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'front' } })),
      iconButton(t('collageBack'), 'back', () => void run({ command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'back' } })),
      iconButton(t('collageNewFolder'), 'new-folder', () =>
        void run({ command: 'create_screenshot_group_folder', args: { name: `${t('collageFolderName')} ${status.folders.length + 1}`, itemId: item.id } })),
      iconButton(t('collageMirror'), 'mirror', () => picture(item, async (url) =>
        ({ command: 'update_screenshot_group_item_image', args: { id: item.id, dataUrl: await mirrored(url), metadataJson: null } }))),
      iconButton(t('collageFrame'), 'frame', () => picture(item, async (url) =>
        ({ command: 'update_screenshot_group_item_geometry',
          args: { id: item.id, dataUrl: await framed(url), x: item.x - FRAME_PX, y: item.y - FRAME_PX, metadataJson: null } }))),
      iconButton(t('collageRemove'), 'remove', () => void run({ command: 'remove_screenshot_group_item', args: { id: item.id } })));
    const row = h('li', { class: 'vx-collage-layer', 'data-id': item.id, draggable: 'true' }, pick, select, folder, rename, actions);
    // A row dropped on another goes just above or below it, by the half it
    // lands on.
    row.addEventListener('dragstart', (ev) => ev.dataTransfer?.setData('text/x-vexlo-layer', String(item.id)));
    row.addEventListener('dragover', (ev) => ev.preventDefault());
    row.addEventListener('drop', (ev) => {
      ev.preventDefault();
      const moved = Number(ev.dataTransfer?.getData('text/x-vexlo-layer'));
      if (!Number.isInteger(moved) || moved === item.id) return;
      const box = row.getBoundingClientRect();
      void run({ command: 'place_screenshot_group_item_relative', args: { id: moved, targetId: item.id, above: ev.clientY < box.top + box.height / 2 } });
    });
    return row;
  };

  function show(next: CollageStatus): void {
    stopCrop();
    status = next;
    for (const id of [...picked]) if (!next.items.some((i) => i.id === id)) picked.delete(id);
    // The room is the panel's width, not the stage's: the stage is sized to
    // the last canvas, and would otherwise shrink a little with every edit.
    const room = slot.clientWidth > 0 ? slot.clientWidth - 2 : 640;
    scale = fitScale(next.canvasWidth, next.canvasHeight, Math.max(200, room), STAGE_HEIGHT);
    stage.style.width = `${Math.round(next.canvasWidth * scale)}px`;
    stage.style.height = `${Math.round(next.canvasHeight * scale)}px`;
    stage.replaceChildren(...next.items.map((item) => stageItem(item, scale)));
    // Front first in the list, as the stack is seen.
    layers.replaceChildren(...[...next.items].reverse().map(layerRow));
    empty.hidden = next.items.length > 0;
    canvasW.value = String(next.canvasWidth);
    canvasH.value = String(next.canvasHeight);
    fixed.checked = next.canvasFixed;
    summary.textContent = next.items.length > 0
      ? t('collageSummary').replace('{n}', String(next.items.length)).replace('{w}', String(next.canvasWidth)).replace('{h}', String(next.canvasHeight))
      : '';
    choose(next.items.some((i) => i.id === chosen) ? chosen : next.items.at(-1)?.id);
  }

  stage.addEventListener('keydown', (e) => {
    if (cropping) {
      const press = cropKey(e, cropping.cropper.box(), cropping.area);
      if (!press) return;
      e.preventDefault();
      if (press === 'apply') applyCrop();
      else if (press === 'cancel') stopCrop();
      else cropping.cropper.set(press.box);
      return;
    }
    const edit = editForKey(e, status.items.find((i) => i.id === chosen), status);
    if (!edit) return;
    e.preventDefault();
    void run(edit);
  });

  void refresh();
  void listen('screenshot-group-changed', () => {
    if (slot.isConnected) void refresh();
  });
}
