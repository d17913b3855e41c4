// The image editor panel of the settings window: a picture with annotation
// layers drawn by the same tools as the capture overlay, zoomed and panned,
// selected, moved, turned, resized, restacked and deleted, with undo and
// redo. Every committed change is autosaved through the document protocol;
// projects open and save as `.vexlo` files, the result exports as PNG or
// goes to the clipboard, and an autosave left by a run that ended without
// closing its document is offered back at open.
//
// The editor outlives its panel: leaving the panel keeps the document, its
// history and its autosave, and coming back shows them again.
import './editor.css';
import { invoke, listen } from '../bridge';
import {
  AnnotationDoc, type Annotation, type Kind, type Style, defaultStyles, drawAnnotation, resizedTo, turned,
} from '../annotate/annotations';
import type { Point } from '../annotate/plane';
import { OwnAssets } from '../annotate/own-assets';
import type { Language, ToolId } from '../annotate/tools';
import { UpdatePreparation } from '../shared/update-preparation';
import { STICKER_CANCEL_EVENT } from '../shared/sticker-preparation';
import { UpdateHold } from '../shared/update-hold';
import { EditorDocumentSession, latestRecovery, newDocumentId, parseProject, type EditorProject } from './document-session';
import { type ImageDocument, MAX_SIDE, clampZoom, documentOf, fitZoom, projectOf, stemOf, zoomStep } from './model';
import { editorText, type EditorTextKey } from './texts';
import {
  type Library, type LibraryElement, type StylePreset, elementsOf, emptyLibrary, parseLibrary, placedElement, presetsFor, withElement,
  withPreset, withoutElement, withoutPreset,
} from '../annotate/library';
import { errorText, refusalCode } from '../shared/error-text';
import { layerName, Ui, styleClipboard } from './panel-ui';
import type { PanelEditor } from './panel-host';

export interface EditorHost {
  language: Language;
  editorSettings(): Record<string, unknown> | null;
  notifyError(message: string): void;
}

function picture(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image'));
    img.src = src;
  });
}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export class ImageEditor implements PanelEditor {
  private doc: ImageDocument | null = null;
  private readonly layers = new AnnotationDoc();
  private base: HTMLCanvasElement | null = null; // the picture, without layers
  private session: EditorDocumentSession | null = null;
  private projectPath: string | null = null;
  private unsaved = false; // changes since the document was opened or saved as a project
  private styles: Record<Kind, Style> = defaultStyles(null);
  private tool: ToolId = 'move';
  private zoom = 1;
  private fitted = true;
  private recoveryChecked = false;
  private offer: { restore: () => void; discard: () => void } | null = null;
  private host: EditorHost | null = null;
  private ui: Ui | null = null;
  private work: Promise<unknown> = Promise.resolve();
  private fonts: { id: string; name: string }[] = [];
  private readonly faces = new Map<string, FontFace>();
  private library: Library = emptyLibrary();
  private libraryReadable = false;
  private readonly own = new OwnAssets();
  private ownPaths: string | null = null; // the settings' asset paths last read in full
  // From an update preparation's request until the program drops it, the
  // picture stays as it was saved for the update.
  private readonly hold = new UpdateHold((held) => this.ui?.setHeld(held, this.t(held ? 'updateHeld' : 'ready')), STICKER_CANCEL_EVENT);

  constructor(preparation: UpdatePreparation) {
    // The open document takes part in every update preparation for as long
    // as the page lives.
    preparation.register(() => (this.session ? [this.session] : []), new AbortController().signal);
    this.hold.listen(listen);
    // Presets saved by any window show in every editor.
    void listen('editor-v2-user-library-changed', () => void this.loadLibrary());
    void this.loadLibrary();
    void listen('font-library-changed', () => void this.loadFonts());
    void this.loadFonts();
  }

  // The application's imported fonts, each a face named by its id, so a
  // text that names one draws with it wherever it opens.
  private async loadFonts(): Promise<void> {
    let listed: unknown;
    try {
      listed = await invoke('list_application_fonts');
    } catch {
      return;  // the built-in families still draw
    }
    if (!Array.isArray(listed)) return;
    const fonts: { id: string; name: string }[] = [];
    for (const entry of listed as Record<string, unknown>[]) {
      if (typeof entry?.fontId !== 'string' || typeof entry.dataUrl !== 'string') continue;
      fonts.push({ id: entry.fontId, name: typeof entry.displayName === 'string' ? entry.displayName : entry.fontId });
      await this.addFace(entry.fontId, entry.dataUrl);
    }
    this.fonts = fonts;
    this.refresh();
  }

  private async addFace(id: string, dataUrl: string): Promise<void> {
    if (this.faces.has(id) || typeof FontFace === 'undefined') return;
    try {
      const face = new FontFace(id, `url(${dataUrl})`);
      await face.load();
      document.fonts.add(face);
      this.faces.set(id, face);
    } catch {
      // A font the engine cannot read draws as the fallback family.
    }
  }

  applicationFonts(): readonly { id: string; name: string }[] {
    return this.fonts;
  }

  // A font file the user picked, added to the application's fonts and given
  // to the selected text.
  async importFont(file: File, index: number): Promise<void> {
    try {
      const dataUrl = await readAsDataUrl(file);
      const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
      const entry = (await invoke('import_application_font', { fileName: file.name, mediaType: file.type, base64 })) as Record<string, unknown>;
      if (typeof entry?.fontId !== 'string' || typeof entry.dataUrl !== 'string') return;
      await this.addFace(entry.fontId, entry.dataUrl);
      if (!this.fonts.some((f) => f.id === entry.fontId))
        this.fonts = [...this.fonts, { id: entry.fontId as string, name: typeof entry.displayName === 'string' ? entry.displayName : (entry.fontId as string) }];
      this.setStyle(index, { font: entry.fontId as string });
    } catch (e) {
      this.fail(e);
    }
  }

  // The user's own font and arrow picture of the settings, read again when
  // the settings name other files (or one could not be read before).
  private async loadOwnAssets(): Promise<void> {
    const e = this.host?.editorSettings() ?? {};
    const path = (key: string) => (typeof e[key] === 'string' ? (e[key] as string).trim() : '');
    const paths = `${path('customFontPath')}\n${path('customArrowPath')}`;
    if (paths === this.ownPaths) return;
    this.ownPaths = paths;
    let reply: Record<string, unknown>;
    try {
      reply = (await invoke('get_editor_custom_assets')) as Record<string, unknown>;
    } catch {
      this.ownPaths = null;
      return;
    }
    const url = (key: string) => (typeof reply?.[key] === 'string' ? (reply[key] as string) : null);
    const loaded = await this.own.apply(url('customFontDataUrl'), url('customArrowDataUrl'));
    if ((path('customFontPath') && !loaded.font) || (path('customArrowPath') && !loaded.arrow)) {
      this.ownPaths = null;
      this.say(this.t('reimportAssets'));
    }
    this.refresh();
  }

  hasOwnArrow(): boolean {
    return this.own.hasArrow();
  }

  private async loadLibrary(): Promise<void> {
    try {
      this.library = parseLibrary(await invoke('load_editor_v2_user_library'));
      this.libraryReadable = true;
    } catch {
      // An unreadable library is left as it is: presets are not offered.
      this.libraryReadable = false;
    }
    this.refresh();
  }

  presets(kind: Kind): StylePreset[] {
    return this.libraryReadable ? presetsFor(this.library, kind) : [];
  }

  private saveLibrary(next: Library): Promise<void | undefined> {
    return this.queue(async () => {
      await invoke('save_editor_v2_user_library', { projectJson: JSON.stringify(next) });
      this.library = next;
      this.refresh();
    });
  }

  // The layer's look onto the settings clipboard, for any drawing surface.
  copyStyle(index: number): void {
    const a = this.layers.items[index];
    if (a) void styleClipboard().copy(a.kind, a.style, layerName(a, this.language())).catch((err) => this.fail(err));
  }

  keepPreset(index: number): void {
    const a = this.layers.items[index];
    if (!a || !this.libraryReadable) return;
    void this.saveLibrary(withPreset(this.library, a.kind, a.style, newDocumentId()));
  }

  // The selected layer kept in the library as an element, named by its
  // kind and its text.
  keepElement(index: number): void {
    const a = this.layers.items[index];
    if (!a || !this.libraryReadable) return;
    void this.saveLibrary(withElement(this.library, [a], layerName(a, this.language()), newDocumentId()));
  }

  elements(): LibraryElement[] {
    return this.libraryReadable ? elementsOf(this.library) : [];
  }

  placeElement(id: string, at: Point): void {
    const element = this.elements().find((e) => e.id === id);
    if (!element) return;
    this.layers.addAll(placedElement(element, at));
    this.commit();
  }

  dropElement(id: string): void {
    if (this.libraryReadable) void this.saveLibrary(withoutElement(this.library, id));
  }

  dropPreset(id: string): void {
    if (this.libraryReadable) void this.saveLibrary(withoutPreset(this.library, id));
  }

  // A style change of one layer; new shapes of its kind take it too.
  setStyle(index: number, patch: Partial<Style>): void {
    const a = this.layers.items[index];
    if (!a) return;
    const style = { ...a.style, ...patch };
    this.styles[a.kind] = { ...style };
    this.layers.replace(index, { ...a, style } as Annotation);
    this.commit();
  }

  private t(key: EditorTextKey): string {
    return editorText(key, this.host?.language ?? 'en');
  }

  // ---- the panel ----

  mount(slot: HTMLElement, host: EditorHost): void {
    this.host = host;
    this.styles = defaultStyles(host.editorSettings());
    this.ui = new Ui(slot, this);
    this.ui.build();
    this.refresh();
    void this.loadOwnAssets();
    if (this.offer) this.ui.showRecovery(this.offer.restore, this.offer.discard);
    if (!this.recoveryChecked) {
      this.recoveryChecked = true;
      void this.offerRecovery();
    }
  }

  language(): Language {
    return this.host?.language ?? 'en';
  }
  text(key: EditorTextKey): string {
    return this.t(key);
  }
  current(): ImageDocument | null {
    return this.doc;
  }
  annotations(): AnnotationDoc {
    return this.layers;
  }
  picture(): HTMLCanvasElement | null {
    return this.base;
  }
  activeTool(): ToolId {
    return this.tool;
  }
  zoomLevel(): number {
    return this.zoom;
  }
  styleOf(kind: Kind): Style {
    return { ...this.styles[kind] };
  }

  selectTool(id: ToolId): void {
    this.tool = id;
    this.ui?.closePopups();
    this.refresh();
  }

  private fail(e: unknown): void {
    this.host?.notifyError(errorText(e));
  }
  private say(message: string): void {
    this.ui?.flash(message);
  }

  // One document operation at a time, in order.
  private queue<T>(step: () => Promise<T>): Promise<T | undefined> {
    const next = this.work.then(step).catch((e) => {
      this.fail(e);
      return undefined;
    });
    this.work = next;
    return next;
  }

  // ---- documents ----

  // Closes the open document (its autosave goes with it) and mounts `next`.
  private async replaceDocument(next: ImageDocument, path: string | null): Promise<void> {
    const img = await picture(next.image);
    // Closing the document drops its autosave: changes never saved as a
    // project go only when the user says so.
    if (this.session && this.unsaved && !(await this.ui?.confirmDiscard())) return;
    if (this.session) {
      await this.session.retire();
      this.session = null;
    }
    const base = document.createElement('canvas');
    base.width = next.width;
    base.height = next.height;
    base.getContext('2d')!.drawImage(img, 0, 0);
    this.session = await EditorDocumentSession.mount(invoke, projectOf(next));
    this.doc = next;
    this.base = base;
    this.layers.load(next.layers);
    this.projectPath = path;
    this.unsaved = false;
    this.fitted = true;
    this.refresh();
    this.ui?.focusStage();
  }

  // A picture (any type the web view decodes) becomes a new document.
  openPicture(source: string, name: string): Promise<void | undefined> {
    return this.queue(async () => {
      let img: HTMLImageElement;
      try {
        img = await picture(source);
      } catch {
        throw new Error(this.t('notImage'));
      }
      const width = img.naturalWidth, height = img.naturalHeight;
      if (width < 1 || height < 1) throw new Error(this.t('notImage'));
      if (width > MAX_SIDE || height > MAX_SIDE) throw new Error(this.t('tooLarge'));
      let image = source;
      if (!source.startsWith('data:image/png;')) {
        const c = document.createElement('canvas');
        c.width = width;
        c.height = height;
        c.getContext('2d')!.drawImage(img, 0, 0);
        image = c.toDataURL('image/png');
      }
      await this.replaceDocument({ id: newDocumentId(), name: stemOf(name), width, height, image, layers: [] }, null);
    });
  }

  async openFile(file: File): Promise<void> {
    try {
      await this.openPicture(await readAsDataUrl(file), file.name);
    } catch (e) {
      this.fail(e);
    }
  }

  // A recent capture, served to this window by the media scheme.
  async openUrl(url: string, name: string): Promise<void> {
    try {
      const reply = await fetch(url, { cache: 'no-store' });
      if (!reply.ok) throw new Error(this.t('notImage'));
      await this.openPicture(await readAsDataUrl(await reply.blob()), name);
    } catch (e) {
      this.fail(e);
    }
  }

  openProject(): Promise<void | undefined> {
    return this.queue(async () => {
      let opened: { path: string; contents: string };
      try {
        opened = (await invoke('open_editor_v2_project', { path: null })) as { path: string; contents: string };
      } catch (e) {
        if (refusalCode(e) === 'Open cancelled') return;
        throw e;
      }
      await this.replaceDocument(documentOf(parseProject(opened.contents)), opened.path);
    });
  }

  private snapshot(): ImageDocument | null {
    return this.doc ? { ...this.doc, layers: this.layers.items.slice() } : null;
  }

  // A finished change: drawn, and written to the autosave.
  commit(): void {
    if (this.hold.held()) {
      // A change made while held is taken back: the saved picture stays.
      this.layers.items = (this.doc?.layers ?? []).slice();
      this.layers.selected = -1;
      this.refresh();
      this.ui?.setStatus(this.t('updateHeld'));
      return;
    }
    const next = this.snapshot();
    this.refresh();
    if (!next || !this.session) return;
    this.doc = next;
    this.unsaved = true;
    const session = this.session;
    session.commit(projectOf(next)).then(
      () => this.ui?.setStatus(this.t('ready')),
      (e) => this.fail(this.t('autosaveFailed').replace('{error}', errorText(e))),
    );
  }

  save(): Promise<void | undefined> {
    return this.queue(async () => {
      if (!this.session) return;
      let path: string;
      try {
        path = await this.session.saveAs(this.projectPath);
      } catch (e) {
        if (refusalCode(e) === 'Save cancelled') return;
        throw e;
      }
      this.projectPath = path;
      this.unsaved = false;
      this.say(this.t('saved').replace('{path}', path));
    });
  }

  // The picture with every layer, at its own size.
  rendered(): HTMLCanvasElement | null {
    if (!this.doc || !this.base) return null;
    const out = document.createElement('canvas');
    out.width = this.doc.width;
    out.height = this.doc.height;
    const c = out.getContext('2d')!;
    c.drawImage(this.base, 0, 0);
    for (const a of this.layers.items) drawAnnotation(c, a, this.base, this.doc.width, this.doc.height);
    return out;
  }

  exportPng(): Promise<void | undefined> {
    return this.queue(async () => {
      const out = this.rendered();
      if (!out || !this.doc) return;
      const path = await invoke('save_editor_v2_png', { dataUrl: out.toDataURL('image/png'), suggestedName: this.doc.name || 'vexlo-document' });
      if (typeof path === 'string') this.say(this.t('exported').replace('{path}', path));
    });
  }

  copy(): Promise<void | undefined> {
    return this.queue(async () => {
      const out = this.rendered();
      if (!out) return;
      await invoke('copy_editor_v2_png', { dataUrl: out.toDataURL('image/png') });
      this.say(this.t('copied'));
    });
  }

  private async offerRecovery(): Promise<void> {
    let found: { path: string; project: EditorProject } | null;
    try {
      found = await latestRecovery(invoke);
    } catch (e) {
      this.fail(e);
      return;
    }
    if (!found || this.doc) return;
    let recovered: ImageDocument;
    try {
      recovered = documentOf(found.project);
    } catch (e) {
      this.fail(e);
      return;
    }
    // Offered until answered, on whichever showing of the panel.
    this.offer = {
      restore: () => {
        this.offer = null;
        void this.queue(async () => {
          await this.replaceDocument(recovered, null);
          this.say(this.t('restored'));
        });
      },
      discard: () => {
        this.offer = null;
        void this.queue(() => invoke('clear_editor_v2_autosave', { documentId: recovered.id }));
      },
    };
    this.ui?.showRecovery(this.offer.restore, this.offer.discard);
  }

  // ---- edits ----

  undo(): void {
    if (this.layers.undo()) this.commit();
  }
  redo(): void {
    if (this.layers.redo()) this.commit();
  }
  removeSelected(): void {
    if (this.layers.selected < 0) return;
    this.layers.removeSelected();
    this.commit();
  }
  restack(index: number, to: number): void {
    if (this.layers.restack(index, to)) this.commit();
  }
  select(index: number): void {
    this.layers.selected = index;
    this.refresh();
  }
  setAngle(index: number, degrees: number): void {
    const a = this.layers.items[index];
    if (!a || !Number.isFinite(degrees)) return;
    this.layers.replace(index, turned(a, (degrees * Math.PI) / 180));
    this.commit();
  }
  setSize(index: number, width: number, height: number): void {
    const a = this.layers.items[index];
    if (!a || !(width > 0) || !(height > 0)) return;
    this.layers.replace(index, resizedTo(a, width, height));
    this.commit();
  }
  add(a: Annotation): void {
    this.layers.add(a);
    this.commit();
  }

  setZoom(z: number, around?: Point): void {
    const before = this.zoom;
    this.zoom = clampZoom(z);
    this.fitted = false;
    this.ui?.applyZoom(before, around);
    this.refresh();
  }
  zoomBy(direction: 1 | -1, around?: Point): void {
    this.setZoom(zoomStep(this.zoom, direction), around);
  }
  fit(): void {
    this.fitted = true;
    this.refresh();
  }
  fitZoomFor(viewWidth: number, viewHeight: number): void {
    if (!this.fitted || !this.doc) return;
    this.zoom = fitZoom(this.doc.width, this.doc.height, viewWidth, viewHeight);
  }

  refresh(): void {
    this.ui?.render();
  }
}

let shared: ImageEditor | null = null;

// The page's one editor, made on first use.
export function imageEditor(): ImageEditor {
  if (!shared) {
    const preparation = new UpdatePreparation({ invoke, listen: (event, handler) => listen(event, handler) });
    shared = new ImageEditor(preparation);
  }
  return shared;
}

