// Leaving the open project for another one the program sends the window to
// (the Gallery's "Open in editor", Latest project). The page asks before it
// closes changes that are not saved, and when the other project does not
// open it comes back to the one it left, saying why, instead of leaving the
// person on an empty start screen.
import { errorText, refusalCause } from '../../shared/error-text';
import { button, el } from '../dom';
import type { EditSession } from './session';
import type { Language } from '../texts';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

const WORDS = {
  question: t(
    'В открытом проекте есть несохранённые изменения. Сохранить их и открыть другой проект?',
    'У відкритому проєкті є незбережені зміни. Зберегти їх і відкрити інший проєкт?',
    'The open project has changes that are not saved. Save them and open the other project?',
  ),
  stay: t('Остаться', 'Залишитися', 'Stay here'),
  go: t('Сохранить и открыть', 'Зберегти й відкрити', 'Save and open'),
  missing: t(
    'Другой проект не найден, поэтому открыт этот; у быстрой записи нет своего проекта: добавьте её сюда кнопкой «Импорт…».',
    'Інший проєкт не знайдено, тому відкрито цей; швидкий запис не має власного проєкту: додайте його сюди кнопкою «Імпорт…».',
    'The other project was not found, so this one stays open; a quick recording has no project of its own: add it here with “Import…”.',
  ),
  failed: t(
    'Другой проект не открылся, поэтому открыт этот; попробуйте открыть его ещё раз.',
    'Інший проєкт не відкрився, тому відкрито цей; спробуйте відкрити його ще раз.',
    'The other project did not open, so this one stays open; try opening it again.',
  ),
} as const;

export function leaveWords(key: keyof typeof WORDS, language: Language): string {
  return WORDS[key][language];
}

// Edits since the last save, or writes that failed.
export function hasUnsavedWork(session: EditSession): boolean {
  return session.revision !== session.savedRevision || session.saveFailed || session.journalFailed;
}

// A local agent the person let work with the editor prepares its own
// moves to another page (its edits are written first): the next move is
// not the person's to answer.
let agentPrepared = false;

export function agentPreparedNavigation(): void {
  agentPrepared = true;
}

export function takeAgentPrepared(): boolean {
  const prepared = agentPrepared;
  agentPrepared = false;
  return prepared;
}

// True to go on. A modal question inside the page, so it reads in the
// interface's language and a person answers it like any other dialog.
export function askLeave(parent: HTMLElement, language: Language): Promise<boolean> {
  const dialog = el('dialog', 'nle-dialog nle-leave-question', parent);
  dialog.setAttribute('aria-label', WORDS.question[language]);
  el('p', '', dialog, WORDS.question[language]);
  const actions = el('div', 'nle-dialog-actions', dialog);
  const answer = new Promise<boolean>((resolve) => {
    button('', WORDS.stay[language], actions, () => dialog.close('stay'));
    button('nle-primary', WORDS.go[language], actions, () => dialog.close('go'));
    dialog.addEventListener('close', () => {
      resolve(dialog.returnValue === 'go');
      dialog.remove();
    });
  });
  dialog.showModal();
  return answer;
}

// The way back is kept for the next page of this window only: the address
// left and the project asked for.
const RETURN_KEY = 'vexlo-nle-return';
const NOTE_KEY = 'vexlo-nle-return-note';

interface Return {
  from: string;
  to: string;
}

function store(): Storage | null {
  try {
    return sessionStorage;
  } catch {
    return null;
  }
}

export function rememberReturn(from: string, to: string | null): void {
  const s = store();
  if (!s) return;
  if (!to) s.removeItem(RETURN_KEY);
  else s.setItem(RETURN_KEY, JSON.stringify({ from, to } satisfies Return));
}

// The address to go back to when `project` failed to open, once; with the
// sentence the page it returns to shows.
export function takeReturn(project: string, error: unknown, language: Language): string | null {
  const s = store();
  if (!s) return null;
  const raw = s.getItem(RETURN_KEY);
  s.removeItem(RETURN_KEY);
  let back: Return | null = null;
  try {
    back = raw ? (JSON.parse(raw) as Return) : null;
  } catch {
    back = null;
  }
  if (!back || back.to !== project || typeof back.from !== 'string' || !back.from) return null;
  const details = errorText(error);
  console.warn(`editor: the project asked for did not open: ${details}`);
  const missing = refusalCause(error) === 'missing';
  s.setItem(NOTE_KEY, WORDS[missing ? 'missing' : 'failed'][language]);
  return back.from;
}

// The project opened: the way back is no longer needed.
export function forgetReturn(): void {
  store()?.removeItem(RETURN_KEY);
}

// The sentence left by a page that came back here, once.
export function takeReturnNote(): string {
  const s = store();
  const note = s?.getItem(NOTE_KEY) ?? '';
  s?.removeItem(NOTE_KEY);
  return note;
}
