// What the image editor panel's DOM uses of the editor it serves.
import type { AnnotationDoc, Annotation, Kind, Style } from '../annotate/annotations';
import type { Point } from '../annotate/plane';
import type { Language, ToolId } from '../annotate/tools';
import type { ImageDocument } from './model';
import type { EditorTextKey } from './texts';
import type { LibraryElement, StylePreset } from '../annotate/library';

export interface PanelEditor {
  applicationFonts(): readonly { id: string; name: string; }[];
  importFont(file: File, index: number): Promise<void>;
  hasOwnArrow(): boolean;
  presets(kind: Kind): StylePreset[];
  copyStyle(index: number): void;
  keepPreset(index: number): void;
  keepElement(index: number): void;
  elements(): LibraryElement[];
  placeElement(id: string, at: Point): void;
  dropElement(id: string): void;
  dropPreset(id: string): void;
  setStyle(index: number, patch: Partial<Style>): void;
  language(): Language;
  text(key: EditorTextKey): string;
  current(): ImageDocument | null;
  annotations(): AnnotationDoc;
  picture(): HTMLCanvasElement | null;
  activeTool(): ToolId;
  zoomLevel(): number;
  styleOf(kind: Kind): Style;
  selectTool(id: ToolId): void;
  openFile(file: File): Promise<void>;
  openProject(): Promise<void | undefined>;
  commit(): void;
  save(): Promise<void | undefined>;
  exportPng(): Promise<void | undefined>;
  copy(): Promise<void | undefined>;
  undo(): void;
  redo(): void;
  removeSelected(): void;
  restack(index: number, to: number): void;
  select(index: number): void;
  setAngle(index: number, degrees: number): void;
  setSize(index: number, width: number, height: number): void;
  add(a: Annotation): void;
  zoomBy(direction: 1 | -1, around?: Point): void;
  fit(): void;
  fitZoomFor(viewWidth: number, viewHeight: number): void;
  refresh(): void;
}
