// Sounds under the media bin: the program's built-in sound effects and the
// user's own sound library folder, each with a preview and a button that
// places the sound at the playhead on an audio track of its own. An effect
// is written into the package's own media (so a saved project is needed); a
// library file is admitted from its folder where it lies.
import { WordedPart } from '../said-words';
import './sound-library.css';
import { addAsset, allClips, findClip, moveClip, sequenceTracks, stackAsset, type NleDocument, type Probe } from '../document/document';
import { button, el } from '../dom';
import { frameStartUs } from './media-place';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';
import { refusalReason } from '../refusal';

const t3 = (ru: string, uk: string, en: string) => ({ ru, uk, en });
const TEXTS = {
  sounds: t3('Звуки', 'Звуки', 'Sounds'),
  effects: t3('Звуковые эффекты', 'Звукові ефекти', 'Sound effects'),
  library: t3('Библиотека звуков', 'Бібліотека звуків', 'Sound library'),
  chooseFolder: t3('Выбрать папку…', 'Вибрати теку…', 'Choose folder…'),
  noFolder: t3('Папка не выбрана', 'Теку не вибрано', 'No folder chosen'),
  unavailable: t3('Папка недоступна', 'Тека недоступна', 'The folder is unavailable'),
  empty: t3('В папке нет звуков', 'У теці немає звуків', 'The folder has no sounds'),
  truncated: t3('Показаны не все файлы', 'Показано не всі файли', 'Not every file is shown'),
  preview: t3('Прослушать', 'Прослухати', 'Preview'),
  place: t3('На таймлайн', 'На таймлайн', 'To timeline'),
  needsSave: t3('Сохраните проект, чтобы добавлять звуки', 'Збережіть проєкт, щоб додавати звуки', 'Save the project to add sounds'),
  failed: t3('Звук не добавлен: {n}', 'Звук не додано: {n}', 'The sound was not added: {n}'),
  previewFailed: t3('Звук не воспроизводится: {n}', 'Звук не відтворюється: {n}', 'The sound does not play: {n}'),
} as const;
type Key = keyof typeof TEXTS;

// The built-in effects by their program names.
export const EFFECTS = [
  'pop', 'tap', 'item', 'flow', 'link', 'deny', 'lock', 'magic',
  'tick-1', 'tick-2', 'appear', 'whoosh', 'node-up', 'confirm', 'multiply', 'soft-click',
] as const;

// What the list shows for each: the program names are words of English.
const EFFECT_NAMES: Record<(typeof EFFECTS)[number], { ru: string; uk: string; en: string }> = {
  pop: t3('Хлопок', 'Хлопок', 'Pop'),
  tap: t3('Касание', 'Дотик', 'Tap'),
  item: t3('Элемент', 'Елемент', 'Item'),
  flow: t3('Поток', 'Потік', 'Flow'),
  link: t3('Связь', 'Зв’язок', 'Link'),
  deny: t3('Отказ', 'Відмова', 'Deny'),
  lock: t3('Замок', 'Замок', 'Lock'),
  magic: t3('Волшебство', 'Чари', 'Magic'),
  'tick-1': t3('Тик 1', 'Тік 1', 'Tick 1'),
  'tick-2': t3('Тик 2', 'Тік 2', 'Tick 2'),
  appear: t3('Появление', 'Поява', 'Appear'),
  whoosh: t3('Свист', 'Свист', 'Whoosh'),
  'node-up': t3('Подъём', 'Підйом', 'Node up'),
  confirm: t3('Подтверждение', 'Підтвердження', 'Confirm'),
  multiply: t3('Умножение', 'Множення', 'Multiply'),
  'soft-click': t3('Мягкий щелчок', 'М’яке клацання', 'Soft click'),
};

export interface LibraryEntry {
  relativePath: string;
  name: string;
  group: string;
}

export interface Listing {
  folderName: string | null;
  available: boolean;
  entries: LibraryEntry[];
  truncated: boolean;
}

export function listingOf(reply: unknown): Listing {
  const r = (reply && typeof reply === 'object' ? reply : {}) as Record<string, unknown>;
  const entries = Array.isArray(r.entries)
    ? (r.entries as Record<string, unknown>[])
        .filter((e) => !!e && typeof e.relativePath === 'string' && e.relativePath !== '')
        .map((e) => ({
          relativePath: String(e.relativePath),
          name: typeof e.name === 'string' && e.name ? e.name : String(e.relativePath),
          group: typeof e.group === 'string' ? e.group : '',
        }))
    : [];
  return {
    folderName: typeof r.folderName === 'string' ? r.folderName : null,
    available: r.available === true,
    entries,
    truncated: r.truncated === true,
  };
}

export interface PlacedSound {
  probe: Probe;
  path: string;
  resourceUrl: string;
  // The name the list showed it by.
  name?: string;
}

// The montage with the sound played from the start of the frame at `atUs`
// on an audio track of its own, so it covers nothing already there. A sound
// whose file the project has already is placed again from that media item,
// not added once more; a new one is added under `name`, the name the person
// read in the list (a stored effect's file is named for the program).
export function placeSound(doc: NleDocument, probe: Probe, atUs: number, random: () => number = Math.random, name?: string): NleDocument {
  const held = Object.values(doc.assets).find((a) => (a.location as { path?: unknown } | undefined)?.path === probe.path);
  const { doc: withAsset, assetId } = held ? { doc, assetId: String(held.id) } : addAsset(doc, probe, random);
  if (!held && name) withAsset.assets[assetId].name = name;
  const had = new Set(sequenceTracks(withAsset).flatMap((t) => t.clips).map((c) => c.id));
  const stacked = stackAsset(withAsset, assetId, random);
  const clip = sequenceTracks(stacked)
    .flatMap((t) => t.clips)
    .find((c) => c.assetId === assetId && !had.has(c.id));
  if (!clip || !findClip(stacked, clip.id)) return stacked;
  return moveClip(stacked, clip.id, frameStartUs(doc, atUs));
}

// The clip `after` holds that `before` did not: the one an edit put in.
export function newClipOf(before: NleDocument, after: NleDocument): string | null {
  const had = new Set(allClips(before).map((e) => e.clip.id));
  return allClips(after).find((e) => !had.has(e.clip.id))?.clip.id ?? null;
}

// The stored effect's record from `nle_store_sfx`'s answer.
export function storedSound(reply: unknown): PlacedSound | null {
  const r = reply as { probe?: Probe; mediaResources?: { path?: unknown; resourceUrl?: unknown }[] } | null;
  const resource = r?.mediaResources?.[0];
  if (!r?.probe || typeof resource?.path !== 'string' || typeof resource.resourceUrl !== 'string') return null;
  return { probe: r.probe, path: resource.path, resourceUrl: resource.resourceUrl };
}

// A library file's record from `nle_sound_library_admit`'s answer.
export function admittedSound(reply: unknown): PlacedSound | null {
  const r = reply as { probe?: Probe; resource?: { path?: unknown; resourceUrl?: unknown } } | null;
  if (!r?.probe || typeof r.resource?.path !== 'string' || typeof r.resource.resourceUrl !== 'string') return null;
  return { probe: r.probe, path: r.resource.path, resourceUrl: r.resource.resourceUrl };
}

function named(sound: PlacedSound | null, name: string): PlacedSound | null {
  return sound ? { ...sound, name } : null;
}

export interface SoundHost {
  projectPath(): string | null;
  playheadUs(): number;
  place(sound: PlacedSound): Promise<void>;
}

export class SoundLibrary extends WordedPart {
  private readonly status: HTMLElement;
  private readonly libraryList: HTMLUListElement;
  private readonly folderLabel: HTMLElement;
  private player: HTMLAudioElement | null = null;

  constructor(
    parent: HTMLElement,
    private readonly invoke: Invoke,
    language: Language,
    private readonly host: SoundHost,
  ) {
    super(el('section', 'nle-sounds', parent), language);
    this.root.id = 'nle-sounds';
    // The person's own library first: below the sixteen built-in effects
    // its folder choice was out of sight.
    el('h3', 'nle-subhead', this.root, this.t('library'));
    const head = el('div', 'nle-sound-folder', this.root);
    this.folderLabel = el('span', 'nle-muted', head, this.t('noFolder'));
    button('nle-small', this.t('chooseFolder'), head, () => void this.choose()).id = 'nle-sound-library-choose';
    this.libraryList = el('ul', 'nle-sound-list', this.root);
    this.libraryList.id = 'nle-sound-library';
    this.status = el('p', 'nle-sound-status', this.root);
    this.status.setAttribute('role', 'status');
    el('h3', 'nle-subhead', this.root, this.t('effects'));
    const effects = el('ul', 'nle-sound-list', this.root);
    effects.id = 'nle-sound-effects';
    for (const name of EFFECTS)
      this.row(effects, name, async () => named(await this.storeEffect(name), EFFECT_NAMES[name][this.language]), this.words.say((l) => EFFECT_NAMES[name][l], this.language));
    void this.invoke('nle_sound_library_list', {}).then(
      (reply) => this.show(listingOf(reply)),
      () => this.show(listingOf(null)),
    );
  }

  private t(key: Key, n?: string): string {
    return this.words.say((l) => TEXTS[key][l].replace('{n}', n ?? ''), this.language);
  }

  private tell(key: Key | null, detail?: string): void {
    this.status.textContent = key ? this.t(key, detail) : '';
    this.status.dataset.state = key ? 'error' : 'ok';
  }

  // `shown`: the name the person reads, where it is not the sound's own.
  private row(list: HTMLElement, name: string, resolve: (persist: boolean) => Promise<PlacedSound | null>, shown = name): void {
    const li = el('li', 'nle-sound', list);
    li.dataset.sound = name;
    el('span', 'nle-sound-name', li, shown);
    button('nle-small', '▶', li, () => void this.preview(resolve), `${this.t('preview')}: ${shown}`);
    button('nle-small', '+', li, () => void this.place(resolve), `${this.t('place')}: ${shown}`);
  }

  private show(listing: Listing): void {
    this.libraryList.replaceChildren();
    this.folderLabel.textContent = listing.folderName ?? this.t('noFolder');
    if (listing.folderName && !listing.available) el('li', 'nle-muted', this.libraryList, this.t('unavailable'));
    else if (listing.folderName && listing.entries.length === 0) el('li', 'nle-muted', this.libraryList, this.t('empty'));
    for (const e of listing.entries) this.row(this.libraryList, e.group ? `${e.group} / ${e.name}` : e.name, async (persist) => named(await this.admit(e, persist), e.name));
    if (listing.truncated) el('li', 'nle-muted', this.libraryList, this.t('truncated'));
  }

  private async choose(): Promise<void> {
    try {
      const reply = await this.invoke('nle_sound_library_choose', {});
      if (reply) this.show(listingOf(reply));
    } catch (error) {
      this.tell('failed', refusalReason(error, this.language));
    }
  }

  private async storeEffect(name: string): Promise<PlacedSound | null> {
    const projectPath = this.host.projectPath();
    if (!projectPath) {
      this.tell('needsSave');
      return null;
    }
    return storedSound(await this.invoke('nle_store_sfx', { projectPath, sound: name }));
  }

  private async admit(entry: LibraryEntry, persist: boolean): Promise<PlacedSound | null> {
    return admittedSound(await this.invoke('nle_sound_library_admit', { relativePath: entry.relativePath, persist }));
  }

  private async preview(resolve: (persist: boolean) => Promise<PlacedSound | null>): Promise<void> {
    try {
      const sound = await resolve(false);
      if (!sound) return;
      this.player?.pause();
      this.player = new Audio(sound.resourceUrl);
      await this.player.play();
      this.tell(null);
    } catch (error) {
      this.tell('previewFailed', refusalReason(error, this.language));
    }
  }

  // A placed library file keeps its grant, so the project finds it after a restart.
  private async place(resolve: (persist: boolean) => Promise<PlacedSound | null>): Promise<void> {
    try {
      const sound = await resolve(true);
      if (!sound) return;
      await this.host.place(sound);
      this.tell(null);
    } catch (error) {
      this.tell('failed', refusalReason(error, this.language));
    }
  }
}
