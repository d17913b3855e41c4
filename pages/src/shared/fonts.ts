// The application's imported fonts in a page (the teleprompter, the
// editor's font list): listed with
// `list_application_fonts` (again on "font-library-changed"), each made a
// face named by its id so the script draws with it, and a font file the
// user picks added with `import_application_font`.
import type { CommandName, Invoker } from '../bridge';

export interface LibraryFont {
  id: string; // "font:" and 64 hexadecimal digits
  name: string;
}

const FONT_ID = /^font:[0-9a-f]{64}$/;

interface FontEntry {
  fontId: string;
  displayName: string;
  dataUrl: string;
}

function entryOf(value: unknown): FontEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.fontId !== 'string' || !FONT_ID.test(v.fontId) || typeof v.dataUrl !== 'string') return null;
  return { fontId: v.fontId, dataUrl: v.dataUrl, displayName: typeof v.displayName === 'string' && v.displayName ? v.displayName : v.fontId };
}

// The reply of `list_application_fonts`, entries that are not fonts left out.
export function libraryEntriesOf(reply: unknown): FontEntry[] {
  return Array.isArray(reply) ? reply.map(entryOf).filter((e): e is FontEntry => e !== null) : [];
}

// The CSS family of the draft's font: a library font draws by its id.
export function familyOf(fontFamily: string, fontId: string | null): string {
  return `'${(fontId ?? fontFamily).replace(/'/g, '')}'`;
}

export interface FontPorts {
  invoke: Invoker;
  addFace(id: string, dataUrl: string): Promise<void>;
}

export class FontLibrary {
  fonts: LibraryFont[] = [];
  private readonly faces = new Set<string>();

  constructor(private readonly ports: FontPorts) {}

  private async take(entry: FontEntry): Promise<LibraryFont> {
    if (!this.faces.has(entry.fontId)) {
      try {
        await this.ports.addFace(entry.fontId, entry.dataUrl);
        this.faces.add(entry.fontId);
      } catch {
        // A font the engine cannot read draws as the fallback family.
      }
    }
    return { id: entry.fontId, name: entry.displayName };
  }

  async load(): Promise<LibraryFont[]> {
    const entries = libraryEntriesOf(await this.ports.invoke('list_application_fonts'));
    const fonts: LibraryFont[] = [];
    for (const entry of entries) fonts.push(await this.take(entry));
    this.fonts = fonts;
    return fonts;
  }

  // Adds a font file's bytes to the application's fonts; its refusal is thrown
  // with the native side's text.
  async import(fileName: string, mediaType: string, base64: string): Promise<LibraryFont> {
    const entry = entryOf(await this.ports.invoke('import_application_font', { fileName, mediaType, base64 }));
    if (!entry) throw new Error('font import answered no font');
    const font = await this.take(entry);
    if (!this.fonts.some((f) => f.id === font.id)) this.fonts = [...this.fonts, font];
    return font;
  }

  nameOf(id: string): string | null {
    return this.fonts.find((f) => f.id === id)?.name ?? null;
  }
}
