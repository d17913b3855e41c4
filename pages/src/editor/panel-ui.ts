// The image editor panel's DOM: the stage with the picture and its layers,
// the tool bar, the layer list and the selected layer's properties, and the
// pointer and key input over them; the editor it serves keeps the document.
import { type Annotation, type Kind, type Style, drawAnnotation, bounds } from '../annotate/annotations';
import { DRAGGED_KINDS, type Grab, draftFor, dragged, drawSelection, handleAt } from '../annotate/gestures';
import { type Point, distance } from '../annotate/plane';
import { askText, pickSticker } from '../annotate/popups';
import { TOOLS, type Language, type Tool, type ToolId, toolForKey, tooltip } from '../annotate/tools';
import { percent, scrollAfterZoom, toImage } from './model';
import type { EditorTextKey } from './texts';
import { StyleClipboard, canCopyStyle } from './style-clipboard';
import { h } from '../shared/dom';
import type { PanelEditor } from './panel-host';

// A layer as the layer list and the element library name it.
export function layerName(a: Annotation, lang: Language): string {
  return `${TOOLS.find((t) => t.id === a.kind)?.label[lang] ?? a.kind}${'text' in a && a.text ? ` · ${a.text}` : ''}`;
}

const MIN_SHAPE = 3; // image pixels: a shorter drag draws nothing

// The tools of the editor: those of the overlay that draw.
export const EDITOR_TOOLS: readonly Tool[] = TOOLS.filter((t) => t.group !== 'capture');

// ---- the panel's DOM ------------------------------------------------------------

interface Gesture {
  // The tool the gesture began with. A tool key can reach the page before
  // the pointer's release (the web view sends keys at once, pointer events
  // one by one), so the gesture ends as what it began as and the key's tool
  // takes the next one.
  tool: ToolId;
  start: Point; // image pixels
  path: Point[];
  index: number;
  grab?: Grab;
  origin?: Annotation;
  changed: boolean;
}

export class Ui {
  private stage!: HTMLDivElement;
  private sheet!: HTMLDivElement;
  private view!: HTMLCanvasElement;
  private overlay!: HTMLCanvasElement;
  private empty!: HTMLElement;
  private layerList!: HTMLOListElement;
  private props!: HTMLElement;
  private status!: HTMLElement;
  private zoomLabel!: HTMLElement;
  private fileInput!: HTMLInputElement;
  private toolButtons = new Map<ToolId, HTMLButtonElement>();
  private docButtons: HTMLButtonElement[] = [];
  private banner: HTMLElement | null = null;
  private textInput: HTMLInputElement | null = null;
  private stickerPicker: HTMLElement | null = null;
  private gesture: Gesture | null = null;
  private draft: Annotation | null = null;
  private panFrom: { x: number; y: number; left: number; top: number } | null = null;
  private flashTimer = 0;
  private readonly abort = new AbortController();

  constructor(private readonly slot: HTMLElement, private readonly editor: PanelEditor) {}

  private t(key: EditorTextKey): string {
    return this.editor.text(key);
  }

  private button(id: string, label: string, onClick: () => void, title?: string): HTMLButtonElement {
    const b = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id, title: title ?? label }, label);
    b.addEventListener('click', onClick);
    return b;
  }

  build(): void {
    const e = this.editor;
    const lang = e.language();
    this.slot.classList.add('vx-editor');
    this.slot.replaceChildren();
    this.fileInput = h('input', { type: 'file', accept: 'image/png,image/jpeg,image/webp,image/bmp,image/gif', hidden: true, id: 'editor-file' });
    this.fileInput.addEventListener('change', () => {
      const file = this.fileInput.files?.[0];
      this.fileInput.value = '';
      if (file) void e.openFile(file);
    });
    const docButton = (id: string, key: EditorTextKey, onClick: () => void, title?: string) => {
      const b = this.button(id, this.t(key), onClick, title);
      this.docButtons.push(b);
      return b;
    };
    const files = h('div', { class: 'vx-editor-group' },
      this.button('editor-open-image', this.t('openImage'), () => this.fileInput.click(), `${this.t('openImage')} (Ctrl+O)`),
      this.button('editor-open-project', this.t('openProject'), () => void e.openProject(), `${this.t('openProject')} (Ctrl+Shift+O)`),
      docButton('editor-save', 'save', () => void e.save(), `${this.t('save')} (Ctrl+S)`),
      docButton('editor-export', 'exportPng', () => void e.exportPng(), `${this.t('exportPng')} (Ctrl+E)`),
      docButton('editor-copy', 'copy', () => void e.copy(), `${this.t('copy')} (Ctrl+C)`),
      this.fileInput);
    const history = h('div', { class: 'vx-editor-group' },
      docButton('editor-undo', 'undo', () => e.undo()), docButton('editor-redo', 'redo', () => e.redo()));
    this.zoomLabel = h('span', { class: 'vx-editor-zoom', id: 'editor-zoom' }, '100%');
    const zoom = h('div', { class: 'vx-editor-group' },
      docButton('editor-zoom-out', 'zoomOut', () => e.zoomBy(-1)), this.zoomLabel,
      docButton('editor-zoom-in', 'zoomIn', () => e.zoomBy(1)), docButton('editor-zoom-fit', 'zoomFit', () => e.fit()));
    for (const b of [...history.children, ...zoom.children]) if (b instanceof HTMLButtonElement) b.textContent = b.id.endsWith('undo') ? '↶' : b.id.endsWith('redo') ? '↷' : b.id.endsWith('in') ? '+' : b.id.endsWith('out') ? '−' : '⤢';
    const toolbar = h('div', { class: 'vx-editor-toolbar', role: 'toolbar' }, files, history, zoom);

    const tools = h('div', { class: 'vx-editor-tools', role: 'toolbar', 'aria-orientation': 'vertical' });
    let group = '';
    for (const tool of EDITOR_TOOLS) {
      if (group && tool.group !== group) tools.append(h('span', { class: 'vx-editor-divider' }));
      group = tool.group;
      const b = h('button', { type: 'button', class: 'vx-editor-tool', 'data-tool': tool.id, title: tooltip(tool, lang), 'aria-label': tool.label[lang] },
        tool.label[lang]);
      b.addEventListener('click', () => {
        e.selectTool(tool.id);
        this.focusStage();
      });
      this.toolButtons.set(tool.id, b);
      tools.append(b);
    }

    this.view = h('canvas', { class: 'vx-editor-view' });
    this.overlay = h('canvas', { class: 'vx-editor-ui' });
    this.sheet = h('div', { class: 'vx-editor-sheet' }, this.view, this.overlay);
    this.empty = h('p', { class: 'vx-editor-empty vx-muted', id: 'editor-empty' }, this.t('empty'));
    this.stage = h('div', { class: 'vx-editor-stage', id: 'editor-stage', tabindex: 0, role: 'application', 'aria-label': this.t('stage') },
      this.sheet, this.empty);
    this.layerList = h('ol', { class: 'vx-editor-layers', id: 'editor-layers' });
    this.props = h('div', { class: 'vx-editor-props', id: 'editor-props' });
    const side = h('aside', { class: 'vx-editor-side' }, h('h3', { class: 'vx-editor-side-title' }, this.t('layers')), this.layerList, this.props);
    this.status = h('div', { class: 'vx-editor-status vx-muted', id: 'editor-status', role: 'status', 'aria-live': 'polite' });
    const body = h('div', { class: 'vx-editor-body' }, tools, this.stage, side);
    this.slot.append(toolbar, body, this.status);
    this.wireGestures();
    this.wireStage();
    new ResizeObserver(() => this.render()).observe(this.stage);
  }

  private on<T extends Event>(target: EventTarget, type: string, handler: (e: T) => void, options: AddEventListenerOptions = {}): void {
    target.addEventListener(type, handler as EventListener, { ...options, signal: this.abort.signal });
  }

  focusStage(): void {
    this.stage.focus({ preventScroll: true });
  }

  setStatus(message: string): void {
    this.status.textContent = message;
  }

  setHeld(held: boolean, message: string): void {
    this.stage.inert = held;
    this.setStatus(message);
  }

  flash(message: string): void {
    this.status.textContent = message;
    window.clearTimeout(this.flashTimer);
    this.flashTimer = window.setTimeout(() => {
      if (this.status.textContent === message) this.status.textContent = '';
    }, 4000);
  }

  showRecovery(restore: () => void, discard: () => void): void {
    this.banner?.remove();
    const close = () => {
      this.banner?.remove();
      this.banner = null;
    };
    const restoreButton = h('button', { type: 'button', class: 'vx-button', id: 'editor-restore' }, this.t('restore'));
    restoreButton.addEventListener('click', () => {
      close();
      restore();
    });
    const discardButton = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-discard' }, this.t('discard'));
    discardButton.addEventListener('click', () => {
      close();
      discard();
    });
    this.banner = h('div', { class: 'vx-banner vx-banner-warning', role: 'alert', id: 'editor-recovery' },
      h('strong', { class: 'vx-banner-title' }, this.t('recoveryTitle')), h('p', {}, this.t('recoveryText')),
      h('div', { class: 'vx-editor-group' }, restoreButton, discardButton));
    this.slot.prepend(this.banner);
    // After the panel's own focus, which a panel switch sets last.
    window.setTimeout(() => restoreButton.focus(), 0);
  }

  // Asks in the panel whether unsaved changes may go; false when the user
  // keeps them (or the panel is not shown).
  confirmDiscard(): Promise<boolean> {
    if (!this.slot.isConnected) return Promise.resolve(false);
    return new Promise((resolve) => {
      const box = h('div', { class: 'vx-banner vx-banner-warning', role: 'alertdialog', id: 'editor-discard-changes' });
      const answer = (yes: boolean) => {
        box.remove();
        resolve(yes);
      };
      const go = h('button', { type: 'button', class: 'vx-button', id: 'editor-discard-go' }, this.t('discardChanges'));
      go.addEventListener('click', () => answer(true));
      const keep = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-discard-keep' }, this.t('keepChanges'));
      keep.addEventListener('click', () => answer(false));
      box.append(h('strong', { class: 'vx-banner-title' }, this.t('unsavedTitle')), h('p', {}, this.t('unsavedText')),
        h('div', { class: 'vx-editor-group' }, go, keep));
      this.slot.prepend(box);
      window.setTimeout(() => keep.focus(), 0);
    });
  }

  closePopups(): void {
    this.textInput?.remove();
    this.textInput = null;
    this.stickerPicker?.remove();
    this.stickerPicker = null;
  }

  // ---- drawing ----

  render(): void {
    const e = this.editor;
    const doc = e.current();
    const base = e.picture();
    for (const [id, b] of this.toolButtons) b.setAttribute('aria-pressed', String(id === e.activeTool()));
    for (const b of this.docButtons) b.disabled = !doc;
    this.empty.hidden = !!doc;
    this.sheet.hidden = !doc;
    if (!doc || !base) {
      this.layerList.replaceChildren();
      this.props.replaceChildren();
      return;
    }
    e.fitZoomFor(Math.max(100, this.stage.clientWidth - 16), Math.max(100, this.stage.clientHeight - 16));
    const zoom = e.zoomLevel();
    this.zoomLabel.textContent = percent(zoom);
    const cssW = Math.max(1, Math.round(doc.width * zoom)), cssH = Math.max(1, Math.round(doc.height * zoom));
    this.sheet.style.width = `${cssW}px`;
    this.sheet.style.height = `${cssH}px`;
    if (this.view.width !== doc.width || this.view.height !== doc.height) {
      this.view.width = doc.width;
      this.view.height = doc.height;
    }
    const c = this.view.getContext('2d')!;
    c.drawImage(base, 0, 0);
    for (const a of e.annotations().items) drawAnnotation(c, a, base, doc.width, doc.height);
    if (this.draft) drawAnnotation(c, this.draft, base, doc.width, doc.height);
    const ratio = window.devicePixelRatio || 1;
    this.overlay.width = Math.round(cssW * ratio);
    this.overlay.height = Math.round(cssH * ratio);
    const ui = this.overlay.getContext('2d')!;
    ui.setTransform(ratio, 0, 0, ratio, 0, 0);
    ui.clearRect(0, 0, cssW, cssH);
    const selected = e.annotations().items[e.annotations().selected];
    if (selected) drawSelection(ui, selected, 1 / zoom, 1 / zoom);
    this.renderLayers();
  }

  private renderLayers(): void {
    const e = this.editor;
    const lang = e.language();
    const items = e.annotations().items;
    const selected = e.annotations().selected;
    const rows: HTMLElement[] = [];
    for (let i = items.length - 1; i >= 0; i--) {
      const a = items[i];
      const name = layerName(a, lang);
      const pick = h('button', { type: 'button', class: 'vx-editor-layer-name', 'aria-current': String(i === selected) }, name);
      pick.addEventListener('click', () => e.select(i));
      const act = (label: EditorTextKey, glyph: string, action: string, run: () => void) => {
        const b = h('button', { type: 'button', class: 'vx-icon-button', title: this.t(label), 'aria-label': this.t(label), 'data-action': action }, glyph);
        b.addEventListener('click', run);
        return b;
      };
      rows.push(h('li', { class: 'vx-editor-layer' + (i === selected ? ' is-selected' : ''), 'data-index': i }, pick,
        act('front', '↑', 'front', () => e.restack(i, i + 1)),
        act('back', '↓', 'back', () => e.restack(i, i - 1)),
        act('remove', '✕', 'remove', () => {
          e.select(i);
          e.removeSelected();
        })));
    }
    this.layerList.replaceChildren(...(rows.length ? rows : [h('li', { class: 'vx-muted' }, this.t('noLayers'))]));
    this.renderProperties();
  }

  // The selected annotation's fields: angle, size, colour, weight, font,
  // arrow head, and its style's keeping, copying and presets.
  private renderProperties(): void {
    const e = this.editor;
    const selected = e.annotations().selected;
    const a = e.annotations().items[selected];
    if (!a) {
      this.props.replaceChildren();
      return;
    }
    const r = bounds(a);
    const number = (id: string, value: number, label: EditorTextKey, commit: (v: number) => void) => {
      const input = h('input', { type: 'number', id, class: 'vx-editor-number', value: String(Math.round(value)), step: 1 });
      const done = () => commit(Number(input.value));
      input.addEventListener('change', done);
      input.addEventListener('keydown', (k) => {
        if (k.key === 'Enter') {
          k.preventDefault();
          done();
        }
      });
      return h('label', { class: 'vx-editor-field' }, h('span', {}, this.t(label)), input);
    };
    // The colour that shows most for the kind, and its line or type size.
    const colourKey: keyof Style = a.kind === 'text' ? 'textColor' : a.kind === 'step' || a.kind === 'speech' ? 'fill' : 'color';
    const colour = h('input', { type: 'color', id: 'editor-colour', class: 'vx-editor-colour', value: a.style[colourKey] as string });
    colour.addEventListener('change', () => e.setStyle(selected, { [colourKey]: colour.value }));
    const sized = a.kind === 'text' || a.kind === 'step' || a.kind === 'sticker' || a.kind === 'blur' || a.kind === 'pixelate' || a.kind === 'spotlight';
    const weight = sized
      ? number('editor-style-size', a.style.size, 'size', (v) => v > 0 && e.setStyle(selected, { size: Math.min(400, v) }))
      : number('editor-stroke', a.style.width, 'stroke', (v) => v > 0 && e.setStyle(selected, { width: Math.min(64, v) }));
    const font = a.kind === 'text' || a.kind === 'speech' ? this.fontField(a, selected) : null;
    const head = a.kind === 'arrow' ? this.headField(a, selected) : null;
    const keep = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-keep-style' }, this.t('keepStyle'));
    keep.addEventListener('click', () => e.keepPreset(selected));
    const copyStyle = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-copy-style', disabled: !canCopyStyle(a.kind) },
      this.t('copyStyle'));
    copyStyle.addEventListener('click', () => e.copyStyle(selected));
    const pasteStyle = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-paste-style', disabled: !styleClipboard().value },
      this.t('pasteStyle'));
    pasteStyle.addEventListener('click', () => {
      const held = styleClipboard().value;
      if (held) e.setStyle(selected, held.style);
    });
    const unwatch = styleClipboard().watch(() => (pasteStyle.isConnected ? (pasteStyle.disabled = !styleClipboard().value) : unwatch()));
    const keepElement = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'editor-keep-element', title: this.t('keepElementHint') },
      this.t('keepElement'));
    keepElement.addEventListener('click', () => e.keepElement(selected));
    const presets = h('div', { class: 'vx-editor-presets', id: 'editor-presets' });
    for (const preset of e.presets(a.kind)) {
      const key: keyof Style = preset.kind === 'text' ? 'textColor' : preset.kind === 'step' || preset.kind === 'speech' ? 'fill' : 'color';
      const swatch = h('button', { type: 'button', class: 'vx-editor-preset', title: this.t('applyStyle'), 'aria-label': this.t('applyStyle') });
      swatch.style.background = preset.style[key] as string;
      swatch.addEventListener('click', () => e.setStyle(selected, preset.style));
      swatch.addEventListener('contextmenu', (ev) => {
        ev.preventDefault();
        e.dropPreset(preset.id);
      });
      presets.append(swatch);
    }
    this.props.replaceChildren(
      number('editor-angle', ((a.angle ?? 0) * 180) / Math.PI, 'angle', (v) => e.setAngle(selected, v)),
      number('editor-width', r.width, 'width', (v) => e.setSize(selected, v, r.height)),
      number('editor-height', r.height, 'height', (v) => e.setSize(selected, r.width, v)),
      h('label', { class: 'vx-editor-field' }, h('span', {}, this.t('colour')), colour),
      weight, ...(font ? [font] : []), ...(head ? [head] : []), keep, copyStyle, pasteStyle, keepElement, presets,
    );
  }

  // The font of a text or a bubble: the built-in families, the application's
  // fonts, and an import of a font file.
  private fontField(a: Annotation, selected: number): HTMLElement {
    const e = this.editor;
    const select = h('select', { id: 'editor-font', class: 'vx-editor-select' });
    for (const [value, label] of [['sans', 'fontSans'], ['serif', 'fontSerif'], ['mono', 'fontMono'], ['display', 'fontDisplay'], ['custom', 'fontCustom']] as const)
      select.append(h('option', { value }, this.t(label)));
    for (const f of e.applicationFonts()) select.append(h('option', { value: f.id }, f.name));
    select.append(h('option', { value: 'import' }, this.t('importFont')));
    select.value = a.style.font ?? 'custom';
    const picker = h('input', { type: 'file', accept: '.ttf,.otf,.woff,.woff2,font/ttf,font/otf,font/woff,font/woff2', hidden: true });
    picker.addEventListener('change', () => {
      const file = picker.files?.[0];
      if (file) void e.importFont(file, selected);
    });
    select.addEventListener('change', () => {
      if (select.value === 'import') {
        select.value = a.style.font ?? 'custom';
        picker.click();
      } else {
        e.setStyle(selected, { font: select.value });
      }
    });
    return h('label', { class: 'vx-editor-field' }, h('span', {}, this.t('font')), select, picker);
  }

  // The head of an arrow: classic, filled, double, or the user's own picture.
  private headField(a: Annotation, selected: number): HTMLElement {
    const e = this.editor;
    const select = h('select', { id: 'editor-arrow-head', class: 'vx-editor-select' });
    const heads: [string, EditorTextKey][] = [['classic', 'headClassic'], ['filled', 'headFilled'], ['double', 'headDouble']];
    if (e.hasOwnArrow() || a.style.head === 'custom') heads.push(['custom', 'headCustom']);
    for (const [value, label] of heads) select.append(h('option', { value }, this.t(label)));
    select.value = heads.some(([value]) => value === a.style.head) ? a.style.head! : 'classic';
    select.addEventListener('change', () => e.setStyle(selected, { head: select.value }));
    return h('label', { class: 'vx-editor-field' }, h('span', {}, this.t('head')), select);
  }

  applyZoom(before: number, around?: Point): void {
    const after = this.editor.zoomLevel();
    const pointer = around ?? { x: this.stage.clientWidth / 2, y: this.stage.clientHeight / 2 };
    const next = scrollAfterZoom({ x: this.stage.scrollLeft, y: this.stage.scrollTop }, pointer, before, after);
    this.render();
    this.stage.scrollLeft = next.x;
    this.stage.scrollTop = next.y;
  }

  // ---- input ----

  private imagePoint(ev: MouseEvent): Point {
    const r = this.sheet.getBoundingClientRect();
    return toImage({ x: ev.clientX - r.left, y: ev.clientY - r.top }, this.editor.zoomLevel());
  }

  private popupAt(ev: MouseEvent): Point {
    const r = this.stage.getBoundingClientRect();
    return { x: ev.clientX - r.left + this.stage.scrollLeft, y: ev.clientY - r.top + this.stage.scrollTop };
  }

  // The text field of the text and callout tools, at `where` on the stage.
  private askText(where: Point, done: (value: string) => void): void {
    this.closePopups();
    const input: HTMLInputElement = askText(this.stage, where, 'vx-editor-text', done, () => {
      if (this.textInput === input) this.textInput = null;
      this.focusStage();
    }, this.t('textPlaceholder'));
    input.id = 'editor-text';
    this.textInput = input;
  }

  private openStickers(at: Point, where: Point): void {
    this.closePopups();
    const done = () => {
      this.stickerPicker = null;
      this.focusStage();
    };
    this.stickerPicker = pickSticker(this.stage, where, 'vx-editor-stickers', (glyph) => {
      done();
      this.editor.add({ kind: 'sticker', at, glyph, style: this.editor.styleOf('sticker') });
    }, {
      elements: this.editor.elements(),
      picked: (id) => {
        done();
        this.editor.placeElement(id, at);
      },
      remove: (id) => {
        done();
        this.editor.dropElement(id);
      },
    }, done);
    this.stickerPicker.id = 'editor-stickers';
  }

  // The tools' gestures on the picture: a drag draws, moves or resizes; a
  // press places text, a sticker or a step.
  private wireGestures(): void {
    const e = this.editor;
    const layers = () => e.annotations();
    this.on<PointerEvent>(this.overlay, 'pointerdown', (ev) => {
      if (!e.current()) return;
      if (ev.button === 1) return;  // the stage pans
      if (ev.button !== 0) return;
      this.focusStage();
      if (this.textInput) {
        this.textInput.blur();
        return;
      }
      const at = this.imagePoint(ev);
      const tool = e.activeTool();
      const s = 1 / e.zoomLevel();
      if (tool === 'move') {
        const grab = handleAt(layers().items[layers().selected], at, s, s);
        if (!grab) layers().selected = layers().hit(at, 6 * s);
        const index = layers().selected;
        this.gesture = { tool, start: at, path: [at], index, grab: grab ?? 'move', origin: layers().items[index], changed: false };
        this.overlay.setPointerCapture?.(ev.pointerId);
        e.refresh();
        return;
      }
      if (tool === 'text')
        return this.askText(this.popupAt(ev), (value) => e.add({ kind: 'text', at, text: value, style: e.styleOf('text') }));
      if (tool === 'sticker') return this.openStickers(at, this.popupAt(ev));
      if (tool === 'step') return e.add({ kind: 'step', at, n: layers().nextStep(), style: e.styleOf('step') });
      this.closePopups();
      if (!DRAGGED_KINDS.has(tool)) return;
      this.gesture = { tool, start: at, path: [at], index: -1, changed: false };
      this.overlay.setPointerCapture?.(ev.pointerId);
    });
    this.on<PointerEvent>(this.overlay, 'pointermove', (ev) => {
      const g = this.gesture;
      if (!g) return;
      const at = this.imagePoint(ev);
      g.path.push(at);
      const tool = g.tool;
      if (tool === 'move') {
        if (g.index < 0 || !g.origin) return;
        layers().replace(g.index, dragged(g.origin, g.grab ?? 'move', g.start, at, 1 / e.zoomLevel(), ev.shiftKey), !g.changed);
        g.changed = true;
      } else {
        this.draft = draftFor(tool, g.start, at, g.path, e.styleOf(tool as Kind));
      }
      e.refresh();
    });
    const finish = (ev: PointerEvent) => {
      const g = this.gesture;
      if (!g) return;
      this.gesture = null;
      const tool = g.tool;
      if (tool === 'move') {
        if (g.changed) e.commit();
        return;
      }
      const end = this.imagePoint(ev);
      const shape = draftFor(tool, g.start, end, g.path, e.styleOf(tool as Kind));
      this.draft = null;
      if (!shape || distance(g.start, end) < MIN_SHAPE) return e.refresh();
      if (shape.kind === 'speech') {
        this.askText(this.popupAt(ev), (value) => e.add({ ...shape, text: value }));
        return e.refresh();
      }
      e.add(shape);
    };
    this.on<PointerEvent>(this.overlay, 'pointerup', finish);
    this.on<PointerEvent>(this.overlay, 'pointercancel', finish);
  }

  // The stage's panning and zoom, and the panel's keys.
  private wireStage(): void {
    const e = this.editor;
    // Panning: the middle button, or the primary with Space held.
    let space = false;
    this.on<PointerEvent>(this.stage, 'pointerdown', (ev) => {
      if (ev.button === 1 || (ev.button === 0 && space)) {
        ev.preventDefault();
        ev.stopPropagation();
        this.panFrom = { x: ev.clientX, y: ev.clientY, left: this.stage.scrollLeft, top: this.stage.scrollTop };
        this.stage.setPointerCapture?.(ev.pointerId);
      }
    }, { capture: true });
    this.on<PointerEvent>(this.stage, 'pointermove', (ev) => {
      if (!this.panFrom) return;
      this.stage.scrollLeft = this.panFrom.left - (ev.clientX - this.panFrom.x);
      this.stage.scrollTop = this.panFrom.top - (ev.clientY - this.panFrom.y);
    });
    this.on<PointerEvent>(this.stage, 'pointerup', () => (this.panFrom = null));
    this.on<WheelEvent>(this.stage, 'wheel', (ev) => {
      if (!ev.ctrlKey || !e.current()) return;
      ev.preventDefault();
      const r = this.stage.getBoundingClientRect();
      e.zoomBy(ev.deltaY < 0 ? 1 : -1, { x: ev.clientX - r.left, y: ev.clientY - r.top });
    }, { passive: false });

    this.on<KeyboardEvent>(window, 'keyup', (ev) => {
      if (ev.code === 'Space') space = false;
    });
    // The panel's shortcuts work wherever the focus is in the window, but
    // for fields, which keep their own keys.
    this.on<KeyboardEvent>(window, 'keydown', (ev) => {
      if (!this.slot.isConnected) return this.abort.abort();
      const target = ev.target as HTMLElement;
      if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
      const ctrl = ev.ctrlKey || ev.metaKey;
      const key = ev.key.toLowerCase();
      const handled = () => ev.preventDefault();
      if (ctrl && !ev.altKey) {
        if (key === 'o' && ev.shiftKey) return handled(), void e.openProject();
        if (key === 'o') return handled(), this.fileInput.click();
        if (!e.current()) return;
        if (key === 's') return handled(), void e.save();
        if (key === 'e') return handled(), void e.exportPng();
        // Ctrl+Shift+C and Ctrl+Shift+X start captures by default.
        if (key === 'c' && !ev.shiftKey) return handled(), void e.copy();
        if ((key === 'z' && ev.shiftKey) || key === 'y') return handled(), e.redo();
        if (key === 'z') return handled(), e.undo();
        if (key === '=' || key === '+') return handled(), e.zoomBy(1);
        if (key === '-') return handled(), e.zoomBy(-1);
        if (key === '0') return handled(), e.fit();
        return;
      }
      if (!e.current() || target !== this.stage) return;
      if (ev.code === 'Space') {
        space = true;
        return handled();
      }
      if (ev.key === 'Escape') {
        if (this.stickerPicker || this.textInput) this.closePopups();
        else e.select(-1);
        return handled();
      }
      if (ev.key === 'Delete' || ev.key === 'Backspace') return handled(), e.removeSelected();
      const tool = toolForKey(EDITOR_TOOLS, ev);
      if (tool) {
        handled();
        e.selectTool(tool);
      }
    });
  }
}

// One clipboard watcher for the page, made when a layer's look is first shown.
let sharedStyleClipboard: StyleClipboard | undefined;
export function styleClipboard(): StyleClipboard {
  sharedStyleClipboard ??= new StyleClipboard();
  return sharedStyleClipboard;
}
