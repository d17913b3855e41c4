// The application's imported fonts in the editor: listed after the built-in
// families of a text overlay's font, a font file the user picks added with
// "Import font…", and the list read again when another window imports one.
// A text overlay names a library font by its id; the export finds the file
// in the library by it.
import { FontLibrary, type LibraryFont } from '../../shared/fonts';
import type { CommandName, Invoker } from '../../bridge';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';
import { refusalReason } from '../refusal';

type Entry = Record<Language, string>;
const TEXTS = {
  importFont: { ru: 'Импорт шрифта…', uk: 'Імпорт шрифту…', en: 'Import font…' },
  importFontTitle: {
    ru: 'Добавить файл шрифта (TTF, OTF, WOFF, WOFF2) в шрифты программы',
    uk: 'Додати файл шрифту (TTF, OTF, WOFF, WOFF2) до шрифтів програми',
    en: 'Add a font file (TTF, OTF, WOFF, WOFF2) to the program’s fonts',
  },
  importFailed: { ru: 'Шрифт не добавлен: {n}', uk: 'Шрифт не додано: {n}', en: 'The font was not added: {n}' },
  unreadable: { ru: 'файл не прочитан', uk: 'файл не прочитано', en: 'the file could not be read' },
  libraryFailed: { ru: 'Шрифты программы не загружены: {n}', uk: 'Шрифти програми не завантажено: {n}', en: 'The program’s fonts were not loaded: {n}' },
} satisfies Record<string, Entry>;

export function fontText(key: keyof typeof TEXTS, language: Language, n = ''): string {
  return TEXTS[key][language].replace('{n}', n);
}

function readBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(new Error('unreadable'));
    reader.readAsDataURL(file);
  });
}

export class AppFonts {
  private readonly library: FontLibrary;
  private readonly picker: HTMLInputElement;
  private listeners: (() => void)[] = [];

  constructor(invoke: Invoke, public language: Language) {
    this.library = new FontLibrary({
      // The editor's own call does not know the table's replies yet; the
      // font library's calls are checked against the table all the same.
      invoke: ((command: CommandName, args?: Record<string, unknown>) => invoke(command, args ?? {})) as Invoker,
      addFace: async (id, dataUrl) => {
        // Drawn by its id, as the document names it.
        const face = new FontFace(id, `url(${dataUrl})`);
        await face.load();
        document.fonts.add(face);
      },
    });
    this.picker = document.createElement('input');
    this.picker.type = 'file';
    this.picker.accept = '.ttf,.otf,.woff,.woff2,font/ttf,font/otf,font/woff,font/woff2';
    this.picker.hidden = true;
    this.picker.className = 'nle-font-file';
    document.body.appendChild(this.picker);
  }

  fonts(): readonly LibraryFont[] {
    return this.library.fonts;
  }

  onChange(listener: () => void): void {
    this.listeners.push(listener);
  }

  // The library as the program holds it now; a refusal is handed to `refuse`.
  async load(refuse: (message: string) => void): Promise<void> {
    try {
      await this.library.load();
    } catch (error) {
      refuse(fontText('libraryFailed', this.language, refusalReason(error, this.language)));
    }
    for (const listener of this.listeners) listener();
  }

  // The file the user picks, added to the library; its font id, or null
  // when none was picked or the program refused it (told to `refuse`).
  pick(refuse: (message: string) => void): Promise<string | null> {
    return new Promise((resolve) => {
      this.picker.value = '';
      this.picker.onchange = () => {
        const file = this.picker.files?.[0];
        this.picker.value = '';
        if (!file) return resolve(null);
        void this.add(file, refuse).then(resolve);
      };
      this.picker.click();
    });
  }

  private async add(file: File, refuse: (message: string) => void): Promise<string | null> {
    let base64: string;
    try {
      base64 = await readBase64(file);
    } catch {
      refuse(fontText('importFailed', this.language, fontText('unreadable', this.language)));
      return null;
    }
    try {
      const font = await this.library.import(file.name, file.type || 'application/octet-stream', base64);
      for (const listener of this.listeners) listener();
      return font.id;
    } catch (error) {
      refuse(fontText('importFailed', this.language, refusalReason(error, this.language)));
      return null;
    }
  }
}
