// What the editor page says when the program or the page refuses something.
// The program answers in its own words (codes, ids, file names, the
// system's error text); the person reads one sentence in the interface's
// language saying what happened and what to do, and the answer as written
// stays behind a Details toggle and in the page's log for support.
import { errorText, refusalCause, refusalCode, type RefusalCause } from '../shared/error-text';
import { el } from './dom';
import type { Language } from './texts';
import './refusal.css';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

// What the person was doing when the refusal came.
export const REFUSAL_SITUATIONS = {
  open: t(
    'Проект не открылся. Проверьте, что файл на месте, и откройте его снова.',
    'Проєкт не відкрився. Перевірте, що файл на місці, і відкрийте його знову.',
    'The project did not open. Check that its file is still there and open it again.',
  ),
  edit: t(
    'Правка не внесена. Попробуйте ещё раз.',
    'Правку не внесено. Спробуйте ще раз.',
    'The change was not made. Try it again.',
  ),
  save: t(
    'Проект не сохранён. Проверьте место на диске и сохраните снова.',
    'Проєкт не збережено. Перевірте місце на диску і збережіть знову.',
    'The project was not saved. Check the free disk space and save again.',
  ),
  import: t(
    'Файл не добавлен. Выберите видео, звук или картинку и импортируйте снова.',
    'Файл не додано. Виберіть відео, звук або зображення й імпортуйте знову.',
    'The file was not added. Choose a video, sound or picture and import it again.',
  ),
  relink: t(
    'Файл не подошёл. Выберите тот самый файл, который был в проекте.',
    'Файл не підійшов. Виберіть той самий файл, що був у проєкті.',
    'That file does not match. Choose the same file the project used.',
  ),
  copy: t(
    'Медиа не скопированы в проект. Проверьте место на диске и попробуйте снова.',
    'Медіа не скопійовано до проєкту. Перевірте місце на диску і спробуйте знову.',
    'The media was not copied into the project. Check the free disk space and try again.',
  ),
  report: t(
    'Отчёт не сохранён. Попробуйте ещё раз.',
    'Звіт не збережено. Спробуйте ще раз.',
    'The report was not saved. Try again.',
  ),
  reveal: t(
    'Папку не удалось показать. Откройте её в файловом менеджере: путь — в «Подробностях».',
    'Теку не вдалося показати. Відкрийте її у файловому менеджері: шлях — у «Подробицях».',
    'The folder could not be shown. Open it in your file manager: its path is under Details.',
  ),
  close: t(
    'Редактор не закрылся. Сохраните проект и закройте окно снова.',
    'Редактор не закрився. Збережіть проєкт і закрийте вікно знову.',
    'The editor did not close. Save the project and close the window again.',
  ),
  other: t(
    'Это не получилось. Попробуйте ещё раз.',
    'Це не вдалося. Спробуйте ще раз.',
    'That did not work. Try it again.',
  ),
} as const;

export type RefusalSituation = keyof typeof REFUSAL_SITUATIONS;

// Causes that say more than the situation, whatever the person was doing.
// A cause is told by the refusal's code or by the cause the program names
// beside its message, never by its words.
const CAUSES: { codes?: readonly string[]; cause?: RefusalCause; sentence: { ru: string; uk: string; en: string } }[] = [
  {
    // The file picked to relink to cannot be read (before the general
    // missing file below, which would send the person to Relink… again).
    codes: ['MEDIA_TYPE_DENIED', 'MEDIA_SOURCE_UNAVAILABLE'],
    cause: 'unreadable',
    sentence: t(
      'Выбранный файл не читается как видео, звук или картинка. Выберите тот файл, который был в проекте.',
      'Вибраний файл не читається як відео, звук чи зображення. Виберіть той файл, що був у проєкті.',
      'The chosen file cannot be read as video, sound or a picture. Choose the file the project used.',
    ),
  },
  {
    cause: 'missing',
    sentence: t(
      'Файл из проекта не найден. Верните его на место или укажите его кнопкой «Найти файл…» в списке медиа.',
      'Файл із проєкту не знайдено. Поверніть його на місце або вкажіть кнопкою «Знайти файл…» у списку медіа.',
      'A file the project uses is missing. Put it back, or point to it with “Relink…” in the media list.',
    ),
  },
  {
    // A file chosen for the project was changed or replaced after it was
    // added: the program will not vouch for what it has not seen.
    codes: ['MEDIA_GRANT_CHANGED', 'MEDIA_GRANT_SOURCE', 'MEDIA_GRANT_CONTENT_CHANGED'],
    sentence: t(
      'Выбранный файл изменился после того, как его добавили. Добавьте его снова и повторите.',
      'Вибраний файл змінився після того, як його додали. Додайте його знову і повторіть.',
      'A chosen file changed after it was added. Add it again and try once more.',
    ),
  },
  {
    cause: 'permission',
    sentence: t(
      'Нет доступа к файлу. Проверьте права на папку и попробуйте снова.',
      'Немає доступу до файлу. Перевірте права на теку і спробуйте знову.',
      'The program may not use that file. Check the folder’s permissions and try again.',
    ),
  },
  {
    cause: 'network',
    sentence: t(
      'Не удалось подключиться к сети. Проверьте подключение к интернету и попробуйте снова.',
      'Не вдалося під’єднатися до мережі. Перевірте під’єднання до інтернету і спробуйте знову.',
      'The network could not be reached. Check the internet connection and try again.',
    ),
  },
  {
    // Another export of the program is writing the same file.
    cause: 'busy',
    sentence: t(
      'В этот файл уже идёт другой экспорт. Дождитесь его конца или выберите другой файл.',
      'У цей файл уже йде інший експорт. Дочекайтеся його кінця або виберіть інший файл.',
      'Another export is already writing this file. Wait for it to finish, or choose another file.',
    ),
  },
  {
    cause: 'diskFull',
    sentence: t(
      'На диске нет места. Освободите место и попробуйте снова.',
      'На диску немає місця. Звільніть місце і спробуйте знову.',
      'The disk is full. Free some space and try again.',
    ),
  },
];

function causeOf(error: unknown): { ru: string; uk: string; en: string } | undefined {
  const code = refusalCode(error);
  const cause = refusalCause(error);
  return CAUSES.find((c) => (c.codes?.includes(code) ?? false) || (cause !== null && c.cause === cause))?.sentence;
}

export interface Refusal {
  sentence: string;
  details: string;
}

// A cancelled chooser is no refusal: nothing is said. The choosers refuse
// with these codes (the program's own choosers answer null instead).
const CANCEL_CODES: readonly string[] = ['Open cancelled', 'Save cancelled', 'Choice cancelled'];

export function isCancel(error: unknown): boolean {
  return CANCEL_CODES.includes(refusalCode(error));
}

export function refusal(error: unknown, language: Language, situation: RefusalSituation = 'other'): Refusal {
  return { sentence: (causeOf(error) ?? REFUSAL_SITUATIONS[situation])[language], details: errorText(error) };
}

// The reason half of a page text that reads "X failed: {n}": the cause when
// it is known, else a plain word that the program could not do it. The
// answer as written is logged and kept for the Details toggle of the line
// that shows it.
const GENERIC_REASON = t(
  'программа не смогла это сделать. Попробуйте ещё раз.',
  'програма не змогла це зробити. Спробуйте ще раз.',
  'the program could not do it. Try it again.',
);

let lastReason: Refusal | null = null;

// The reason half alone, for a panel that keeps the answer behind Details
// of its own.
export function reasonSentence(error: unknown, language: Language): string {
  return (causeOf(error) ?? GENERIC_REASON)[language];
}

// A failure's line with its reason, which is whole sentences of its own: a
// lead that ends in a colon before it ("Модель не скачана: {n}") ends in a
// full stop instead, so the reason's capital starts a sentence ("Модель не
// скачана. Не удалось подключиться к сети. …").
export function withReason(line: string, reason: string): string {
  if (!reason || !line.endsWith(reason)) return line;
  const lead = line.slice(0, line.length - reason.length);
  const colon = /\s*:\s*$/;
  return colon.test(lead) ? `${lead.replace(colon, '')}. ${reason}` : line;
}

// A panel's status line after its own step: `say` words the outcome with the
// reason; a failure's reason is the sentence of its cause (the one the
// program named beside its text, as a job's `errorCause`, else its code),
// and the program's own answer waits behind Details.
export function tellOutcome(status: HTMLElement, details: RefusalLine, language: Language, say: (shown?: string) => string,
  outcome: { detail?: string; failed: boolean; cause: string | null }): void {
  const { detail, failed, cause } = outcome;
  const shown = failed && detail ? reasonSentence(cause ? { code: '', message: detail, cause } : detail, language) : detail;
  status.textContent = failed && shown ? withReason(say(shown), shown) : say(shown);
  status.dataset.state = failed ? 'error' : 'ok';
  if (failed && detail) details.show({ sentence: shown ?? '', details: detail }, 'other');
  else details.clear();
}

export function refusalReason(error: unknown, language: Language): string {
  const details = errorText(error);
  const sentence = (causeOf(error) ?? GENERIC_REASON)[language];
  console.warn(`editor refusal: ${details}`);
  lastReason = { sentence, details };
  return sentence;
}

// The refusal whose reason a shown text carries, once.
export function takeRefusal(shown: string): Refusal | null {
  const found = lastReason && shown.includes(lastReason.sentence) ? lastReason : null;
  if (found) lastReason = null;
  return found;
}

const DETAILS = t('Подробности', 'Подробиці', 'Details');

// A note's own next step, offered beside its Details (a saved report shown
// in its folder).
export interface NoteAction {
  label: string;
  run: () => void;
}

// The line a refusal is shown in: the sentence, and a Details toggle that
// opens the program's own answer underneath. The answer is also logged.
export class RefusalLine {
  readonly root: HTMLElement;
  private readonly action: HTMLButtonElement;
  private readonly toggle: HTMLButtonElement;
  private readonly details: HTMLElement;
  private actionRun: (() => void) | null = null;

  constructor(parent: HTMLElement, private readonly language: () => Language) {
    this.root = el('span', 'nle-refusal', parent);
    this.action = el('button', 'nle-small nle-refusal-action', this.root, '');
    this.action.type = 'button';
    this.action.hidden = true;
    this.action.addEventListener('click', () => this.actionRun?.());
    this.toggle = el('button', 'nle-small nle-refusal-toggle', this.root, DETAILS[language()]);
    this.toggle.type = 'button';
    this.toggle.setAttribute('aria-expanded', 'false');
    this.details = el('pre', 'nle-refusal-details', this.root);
    this.details.hidden = true;
    this.toggle.addEventListener('click', () => this.open(this.details.hidden));
    this.clear();
  }

  // Shows the refusal's details toggle and logs its answer; the sentence
  // itself goes where the caller shows its status.
  show(r: Refusal, situation: RefusalSituation): void {
    console.warn(`editor refusal (${situation}): ${r.details}`);
    this.details.textContent = r.details;
    this.toggle.textContent = DETAILS[this.language()];
    this.setAction(null);
    this.root.hidden = !r.details || r.details === r.sentence;
    this.open(false);
  }

  // Details of a note that is no refusal (where a report was saved): shown
  // behind the same toggle, not logged as a refusal; with its next step
  // when it has one.
  showDetails(details: string, action: NoteAction | null = null): void {
    this.details.textContent = details;
    this.toggle.textContent = DETAILS[this.language()];
    this.setAction(action);
    this.root.hidden = !details;
    this.open(false);
  }

  clear(): void {
    this.root.hidden = true;
    this.setAction(null);
    this.open(false);
  }

  private setAction(action: NoteAction | null): void {
    this.actionRun = action?.run ?? null;
    this.action.textContent = action?.label ?? '';
    this.action.hidden = !action;
  }

  private open(open: boolean): void {
    this.details.hidden = !open;
    this.toggle.setAttribute('aria-expanded', String(open));
  }
}
