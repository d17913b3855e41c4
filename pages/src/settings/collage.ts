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
import { EMPTY_STATUS, collageControlEnabled, cropBox, dragTarget, editForKey, fitScale, refusalKey, statusOf, type CollageItem, type CollageStatus, type Edit } from './collage-model';
import { text, type Language, type TextKey } from './texts';
import { svgIcon } from './gallery';
import { LAYER_ICONS } from './collage-icons';
import { errorText, refusalCode } from '../shared/error-text';

const STAGE_HEIGHT = 320;

export function mountCollage(slot: HTMLElement, ctx: ControlContext): void {
  slot.classList.add('vx-collage');
  slot.replaceChildren();
  new CollagePanel(slot, ctx).mount();
}

// A crop box drawn over the chosen layer, or over the whole canvas.
type Cropping = { cropper: Cropper; area: Area; itemId?: number };

class CollagePanel {
  private readonly language: Language;
  private status: CollageStatus = EMPTY_STATUS;
  private chosen: number | undefined;
  private readonly picked = new Set<number>();
  private busy = Promise.resolve();
  private scale = 1;
  private cropping: Cropping | undefined;
  private readonly summary: HTMLElement;
  private readonly note: HTMLElement;
  private readonly stage: HTMLElement;
  private readonly layers: HTMLElement;
  private readonly empty: HTMLElement;
  private readonly width: HTMLInputElement;
  private readonly height: HTMLInputElement;
  // A crop of the chosen layer, in its own pixels.
  private readonly cropX: HTMLInputElement;
  private readonly cropY: HTMLInputElement;
  private readonly cropW: HTMLInputElement;
  private readonly cropH: HTMLInputElement;
  // The canvas: fixed at a size of its own, or following the layers.
  private readonly canvasW: HTMLInputElement;
  private readonly canvasH: HTMLInputElement;
  private readonly fixed: HTMLInputElement;

  constructor(private readonly slot: HTMLElement, private readonly ctx: ControlContext) {
    this.language = ctx.language;
    const t = (key: TextKey) => this.t(key);
    this.summary = h('span', { class: 'vx-collage-summary', id: 'collage-summary', 'aria-live': 'polite' });
    this.note = h('div', { class: 'vx-collage-note', id: 'collage-note', role: 'status' });
    this.stage = h('div', { class: 'vx-collage-stage', id: 'collage-stage', tabindex: 0, role: 'group', 'aria-label': t('collageStage') });
    this.layers = h('ul', { class: 'vx-collage-layers', id: 'collage-layers', 'aria-label': t('collageLayers') });
    this.empty = h('p', { class: 'vx-muted', id: 'collage-empty' }, t('collageEmpty'));
    this.width = h('input', { type: 'number', min: 1, max: 32000, id: 'collage-width', class: 'vx-collage-size' });
    this.height = h('input', { type: 'number', min: 1, max: 32000, id: 'collage-height', class: 'vx-collage-size' });
    const number = (id: string, min: number) => h('input', { type: 'number', min, max: 32000, id, class: 'vx-collage-size' });
    this.cropX = number('collage-crop-x', 0);
    this.cropY = number('collage-crop-y', 0);
    this.cropW = number('collage-crop-width', 1);
    this.cropH = number('collage-crop-height', 1);
    this.canvasW = number('collage-canvas-width', 1);
    this.canvasH = number('collage-canvas-height', 1);
    this.fixed = h('input', { type: 'checkbox', id: 'collage-canvas-fixed', class: 'vx-check' });
  }

  private t(key: TextKey): string {
    return text(key, this.language);
  }

  mount(): void {
    const t = (key: TextKey) => this.t(key);
    this.slot.append(this.toolbar(), this.summary, this.stage, this.empty, this.canvasRow(), this.sizeRow(), this.cropRow(), this.layers,
      h('p', { class: 'vx-muted vx-collage-keys' }, t('collageKeys')), this.note);
    this.stage.addEventListener('keydown', (e) => this.key(e));
    void this.refresh();
    void listen('screenshot-group-changed', () => {
      if (this.slot.isConnected) void this.refresh();
    });
  }

  private flash(message: string): void {
    const note = this.note;
    note.textContent = message;
    window.setTimeout(() => {
      if (note.textContent === message) note.textContent = '';
    }, 2500);
  }

  private refused(e: unknown): void {
    const message = errorText(e);
    const key = refusalKey(refusalCode(e), this.status.items.length === 0);
    this.ctx.notifyError(key ? this.t(key) : message);
  }

  // Edits go one after another, each replying the new status.
  private run(edit: Edit, after?: (reply: Json) => void): Promise<void> {
    this.busy = this.busy.then(() =>
      this.ctx.invoke(edit.command, edit.args).then(
        (answer) => {
          const reply = answer as Json;
          if (after) after(reply);
          if (edit.command !== 'save_screenshot_group' && edit.command !== 'clear_screenshot_group' && reply !== null) this.show(statusOf(reply));
          if (edit.command === 'clear_screenshot_group') void this.refresh();
        },
        (e) => this.refused(e),
      ),
    );
    return this.busy;
  }

  private refresh(): Promise<void> {
    return this.ctx.invoke('get_screenshot_group_status').then((reply) => this.show(statusOf(reply)), (e) => this.refused(e));
  }

  private button(id: string, label: TextKey, onClick: () => void): HTMLButtonElement {
    const b = h('button', { type: 'button', class: 'vx-button', id }, this.t(label));
    b.addEventListener('click', onClick);
    return b;
  }

  private pickedIds(): number[] {
    return this.status.items.filter((i) => this.picked.has(i.id)).map((i) => i.id);
  }

  private chosenItem(): CollageItem | undefined {
    return this.status.items.find((i) => i.id === this.chosen);
  }

  // A layer's picture fetched, redrawn in the page and handed back.
  private picture(item: CollageItem, edit: (dataUrl: string) => Promise<Edit>): void {
    void this.ctx.invoke('get_screenshot_group_item_data_url', { id: item.id })
      .then((url) => edit(String(url)))
      .then((e) => this.run(e), (e) => this.refused(e));
  }

  private toolbar(): HTMLElement {
    const t = (key: TextKey) => this.t(key);
    const button = (id: string, label: TextKey, onClick: () => void) => this.button(id, label, onClick);
    const run = (edit: Edit, after?: (reply: Json) => void) => this.run(edit, after);
    const captionText = h('input', { type: 'text', class: 'vx-input vx-collage-caption', id: 'collage-caption-text',
      'aria-label': t('collageCaption'), placeholder: t('collageCaption') });
    const addCaption = button('collage-caption', 'collageAddCaption', () => {
      const words = captionText.value.trim();
      if (words === '') return;
      void run({ command: 'add_screenshot_group_overlay', args: { dataUrl: caption(words), x: 16, y: 16, kind: 'caption', metadataJson: null } },
        () => (captionText.value = ''));
    });
    return h('div', { class: 'vx-collage-toolbar', role: 'toolbar', 'aria-label': t('panelStitch') },
      button('collage-undo', 'collageUndo', () => void run({ command: 'undo_screenshot_group' })),
      button('collage-redo', 'collageRedo', () => void run({ command: 'redo_screenshot_group' })),
      button('collage-layout', 'collageAutoLayout', () => void run({ command: 'auto_layout_screenshot_group' })),
      button('collage-import', 'collageImport', () => void run({ command: 'import_screenshot_group_images' })),
      button('collage-merge', 'collageMerge', () => void run({ command: 'merge_screenshot_group_items', args: { ids: this.pickedIds() } })),
      button('collage-folder', 'collageGroup', () =>
        void run({ command: 'create_screenshot_group_from_items', args: { name: `${t('collageFolderName')} ${this.status.folders.length + 1}`, itemIds: this.pickedIds() } })),
      button('collage-copy', 'collageCopy', () => void run({ command: 'copy_screenshot_group' }, () => this.flash(t('collageCopied')))),
      button('collage-save', 'collageSave', () =>
        void run({ command: 'save_screenshot_group' }, (path) => this.flash(t('collageSaved').replace('{path}', String(path))))),
      button('collage-clear', 'collageClear', () => void run({ command: 'clear_screenshot_group' })),
      captionText, addCaption);
  }

  private sizeRow(): HTMLElement {
    const { width, height } = this;
    const resize = this.button('collage-resize', 'collageResize', () => {
      const item = this.chosenItem();
      const w = Number(width.value), hgt = Number(height.value);
      if (!item || !Number.isInteger(w) || !Number.isInteger(hgt) || w < 1 || hgt < 1) return;
      void this.run({ command: 'resize_screenshot_group_item', args: { id: item.id, x: item.x, y: item.y, width: w, height: hgt } });
    });
    return h('div', { class: 'vx-collage-sizes' },
      h('label', { for: 'collage-width' }, this.t('collageWidth')), width,
      h('label', { for: 'collage-height' }, this.t('collageHeight')), height, resize);
  }

  private cropRow(): HTMLElement {
    const { cropX, cropY, cropW, cropH } = this;
    const crop = this.button('collage-crop', 'collageCrop', () => {
      const item = this.chosenItem();
      const box = cropBox([cropX.value, cropY.value, cropW.value, cropH.value]);
      if (item && box) void this.run({ command: 'crop_screenshot_group_item', args: { id: item.id, ...box } });
    });
    return h('div', { class: 'vx-collage-sizes' },
      h('label', { for: 'collage-crop-x' }, 'X'), cropX, h('label', { for: 'collage-crop-y' }, 'Y'), cropY,
      h('label', { for: 'collage-crop-width' }, this.t('collageWidth')), cropW,
      h('label', { for: 'collage-crop-height' }, this.t('collageHeight')), cropH, crop,
      this.button('collage-crop-draw', 'collageCropDraw', () => this.startCrop(true)));
  }

  private canvasRow(): HTMLElement {
    const { canvasW, canvasH, fixed } = this;
    fixed.addEventListener('change', () => void this.run({ command: 'set_screenshot_group_canvas_fixed', args: { fixed: fixed.checked } }));
    const canvasSize = this.button('collage-canvas-resize', 'collageCanvasResize', () => {
      const box = cropBox(['0', '0', canvasW.value, canvasH.value]);
      if (box) void this.run({ command: 'resize_screenshot_group_canvas', args: { width: box.width, height: box.height } });
    });
    return h('div', { class: 'vx-collage-sizes' },
      h('label', { for: 'collage-canvas-width' }, this.t('collageWidth')), canvasW,
      h('label', { for: 'collage-canvas-height' }, this.t('collageHeight')), canvasH, canvasSize,
      fixed, h('label', { for: 'collage-canvas-fixed' }, this.t('collageCanvasFixed')),
      this.button('collage-canvas-crop', 'collageCanvasCrop', () => this.startCrop(false)));
  }

  // A crop box over the chosen layer or the whole canvas; the layer's box
  // also fills the typed fields, so either way ends in the same crop.
  private stopCrop(): void {
    if (!this.cropping) return;
    this.cropping.cropper.element.remove();
    this.cropping = undefined;
    this.stage.classList.remove('is-cropping');
    if (this.note.textContent === this.t('collageCropHint')) this.note.textContent = '';
  }

  private applyCrop(): void {
    const cropping = this.cropping;
    if (!cropping) return;
    const edit = cropEdit(cropping.cropper.box(), cropping.area, cropping.itemId);
    this.stopCrop();
    if (edit) void this.run(edit);
  }

  private startCrop(onLayer: boolean): void {
    this.stopCrop();
    const { status, scale, cropX, cropY, cropW, cropH, stage } = this;
    const item = onLayer ? this.chosenItem() : undefined;
    if (onLayer ? !item : status.items.length === 0) return;
    const area = item ? { width: item.width, height: item.height } : { width: status.canvasWidth, height: status.canvasHeight };
    const origin = item ? { left: item.x * scale, top: item.y * scale } : { left: 0, top: 0 };
    const cropper = makeCropper(origin, area, scale, this.t('collageCropBox'), (box) => {
      if (!item) return;
      [cropX.value, cropY.value, cropW.value, cropH.value] = [box.x, box.y, box.width, box.height].map(String);
    }, () => this.applyCrop());
    this.cropping = { cropper, area, itemId: item?.id };
    stage.append(cropper.element);
    stage.classList.add('is-cropping');
    this.note.textContent = this.t('collageCropHint');
    stage.focus({ preventScroll: true });
  }

  private choose(id: number | undefined, focus = false): void {
    if (this.cropping && this.cropping.itemId !== id) this.stopCrop();
    this.chosen = id;
    const { width, height, cropX, cropY, cropW, cropH, stage } = this;
    for (const el of stage.querySelectorAll<HTMLElement>('.vx-collage-item')) el.classList.toggle('is-chosen', Number(el.dataset.id) === id);
    for (const el of this.layers.querySelectorAll<HTMLElement>('.vx-collage-layer')) el.setAttribute('aria-current', String(Number(el.dataset.id) === id));
    const item = this.status.items.find((i) => i.id === id);
    width.value = item ? String(item.width) : '';
    height.value = item ? String(item.height) : '';
    cropX.value = cropY.value = item ? '0' : '';
    cropW.value = width.value;
    cropH.value = height.value;
    if (focus) stage.focus({ preventScroll: true });
  }

  private stageItem(item: CollageItem, scale: number): HTMLElement {
    const el = h('div', { class: 'vx-collage-item', 'data-id': item.id, title: text('collageLayer', this.language).replace('{id}', String(item.id)) });
    el.style.left = `${item.x * scale}px`;
    el.style.top = `${item.y * scale}px`;
    el.style.width = `${Math.max(1, item.width * scale)}px`;
    el.style.height = `${Math.max(1, item.height * scale)}px`;
    if (item.thumbnailDataUrl) el.append(h('img', { src: item.thumbnailDataUrl, alt: '', draggable: 'false' }));
    if (item.locked) el.classList.add('is-locked');
    // A drag moves the layer where the button is let go.
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      this.choose(item.id, true);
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
        void this.run({ command: 'move_screenshot_group_item', args: { id: item.id, x: to.x, y: to.y } });
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', up);
    });
    return el;
  }

  private iconButton(label: string, action: string, onClick: () => void, icon = action): HTMLButtonElement {
    const b = h('button', { type: 'button', class: 'vx-icon-button', 'aria-label': label, title: label, 'data-action': action },
      svgIcon(LAYER_ICONS[icon] ?? LAYER_ICONS.edit));
    b.addEventListener('click', onClick);
    return b;
  }

  private layerRow(item: CollageItem): HTMLElement {
    const t = (key: TextKey) => this.t(key);
    const iconButton = (label: string, action: string, onClick: () => void, icon = action) => this.iconButton(label, action, onClick, icon);
    const name = text('collageLayer', this.language).replace('{id}', String(item.id));
    const pick = h('input', { type: 'checkbox', class: 'vx-check', 'aria-label': name, 'data-pick': item.id });
    pick.checked = this.picked.has(item.id);
    pick.addEventListener('change', () => (pick.checked ? this.picked.add(item.id) : this.picked.delete(item.id)));
    const select = h('button', { type: 'button', class: 'vx-collage-layer-name' }, `${name} · ${item.width}×${item.height}`);
    select.addEventListener('click', () => this.choose(item.id, true));
    const folder = h('select', { class: 'vx-collage-layer-folder', 'aria-label': `${this.t('collageFolderName')}: ${name}` });
    folder.append(h('option', { value: '' }, this.t('collageNoFolder')));
    for (const f of this.status.folders) {
      const option = h('option', { value: String(f.id) }, f.name);
      option.selected = item.folderId === f.id;
      folder.append(option);
    }
    folder.addEventListener('change', () =>
      void this.run({ command: 'set_screenshot_group_item_folder', args: { id: item.id, folderId: folder.value === '' ? null : Number(folder.value) } }));
    const own = this.status.folders.find((f) => f.id === item.folderId);
    const rename = own ? h('input', { type: 'text', class: 'vx-input vx-collage-folder-name', value: own.name,
      'aria-label': `${this.t('collageRenameFolder')}: ${own.name}`, 'data-folder': own.id }) : null;
    rename?.addEventListener('change', () => {
      const named = rename.value.trim();
      if (own && named !== '' && named !== own.name) void this.run({ command: 'rename_screenshot_group_folder', args: { folderId: own.id, name: named } });
    });
    const actions = h('span', { class: 'vx-collage-layer-actions' },
      iconButton(item.locked ? this.t('collageUnlock') : this.t('collageLock'), 'lock',
        () => void this.run({ command: 'set_screenshot_group_item_locked', args: { id: item.id, locked: !item.locked } }),
        item.locked ? 'lock' : 'unlock'),
      iconButton(this.t('collageEdit'), 'edit', () => void this.run({ command: 'open_screenshot_group_item_in_editor', args: { id: item.id } })),
      iconButton(this.t('collageRotateLeft'), 'rotate-left', () => void this.run({ command: 'rotate_screenshot_group_item', args: { id: item.id, degrees: -90 } })),
      iconButton(this.t('collageRotateRight'), 'rotate-right', () => void this.run({ command: 'rotate_screenshot_group_item', args: { id: item.id, degrees: 90 } })),
      iconButton(this.t('collageFront'), 'front', () => void this.run({ command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'front' } })),
      iconButton(this.t('collageBack'), 'back', () => void this.run({ command: 'reorder_screenshot_group_item', args: { id: item.id, direction: 'back' } })),
      iconButton(this.t('collageNewFolder'), 'new-folder', () =>
        void this.run({ command: 'create_screenshot_group_folder', args: { name: `${this.t('collageFolderName')} ${this.status.folders.length + 1}`, itemId: item.id } })),
      iconButton(this.t('collageMirror'), 'mirror', () => this.picture(item, async (url) =>
        ({ command: 'update_screenshot_group_item_image', args: { id: item.id, dataUrl: await mirrored(url), metadataJson: null } }))),
      iconButton(this.t('collageFrame'), 'frame', () => this.picture(item, async (url) =>
        ({ command: 'update_screenshot_group_item_geometry',
          args: { id: item.id, dataUrl: await framed(url), x: item.x - FRAME_PX, y: item.y - FRAME_PX, metadataJson: null } }))),
      iconButton(this.t('collageRemove'), 'remove', () => void this.run({ command: 'remove_screenshot_group_item', args: { id: item.id } })));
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
      void this.run({ command: 'place_screenshot_group_item_relative', args: { id: moved, targetId: item.id, above: ev.clientY < box.top + box.height / 2 } });
    });
    return row;
  }

  private show(next: CollageStatus): void {
    this.stopCrop();
    this.status = next;
    const { picked, stage } = this;
    for (const id of [...picked]) if (!next.items.some((i) => i.id === id)) picked.delete(id);
    // The room is the panel's width, not the stage's: the stage is sized to
    // the last canvas, and would otherwise shrink a little with every edit.
    const room = this.slot.clientWidth > 0 ? this.slot.clientWidth - 2 : 640;
    const scale = (this.scale = fitScale(next.canvasWidth, next.canvasHeight, Math.max(200, room), STAGE_HEIGHT));
    stage.style.width = `${Math.round(next.canvasWidth * scale)}px`;
    stage.style.height = `${Math.round(next.canvasHeight * scale)}px`;
    stage.replaceChildren(...next.items.map((item) => this.stageItem(item, scale)));
    // Front first in the list, as the stack is seen.
    this.layers.replaceChildren(...[...next.items].reverse().map((item) => this.layerRow(item)));
    this.empty.hidden = next.items.length > 0;
    this.canvasW.value = String(next.canvasWidth);
    this.canvasH.value = String(next.canvasHeight);
    this.fixed.checked = next.canvasFixed;
    this.summary.textContent = next.items.length > 0
      ? this.t('collageSummary').replace('{n}', String(next.items.length)).replace('{w}', String(next.canvasWidth)).replace('{h}', String(next.canvasHeight))
      : '';
    this.choose(next.items.some((i) => i.id === this.chosen) ? this.chosen : next.items.at(-1)?.id);
    for (const control of this.slot.querySelectorAll<HTMLInputElement | HTMLButtonElement>('button[id^="collage-"], input[id^="collage-"]'))
      control.disabled = !collageControlEnabled(control.id, next);
  }

  private key(e: KeyboardEvent): void {
    const cropping = this.cropping;
    if (cropping) {
      const press = cropKey(e, cropping.cropper.box(), cropping.area);
      if (!press) return;
      e.preventDefault();
      if (press === 'apply') this.applyCrop();
      else if (press === 'cancel') this.stopCrop();
      else cropping.cropper.set(press.box);
      return;
    }
    const edit = editForKey(e, this.chosenItem(), this.status);
    if (!edit) return;
    e.preventDefault();
    void this.run(edit);
  }
}
