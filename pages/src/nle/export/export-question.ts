// The export dialog's two small pieces of speech: a sentence with the
// program's own text folded under Details, and the question before an
// existing file is replaced.
import { button, el } from '../dom';
import { words } from './export-words';
import type { Invoke } from '../document/session';
import type { Language } from '../texts';

// `sentence` (none when empty), then a closed Details holding `full`.
export function detailsLine(sentence: string, full: string, language: Language): HTMLElement {
  const box = document.createElement('div');
  if (sentence) el('p', 'nle-export-why', box, sentence);
  if (!full) return box;
  const details = el('details', 'nle-export-details', box);
  el('summary', '', details, words('details', language));
  el('pre', 'nle-export-full', details, full);
  return box;
}

// Whether a file is at `path`, the destination chosen in the chooser.
async function fileThere(invoke: Invoke, path: string): Promise<boolean> {
  try {
    return (await invoke('nle_export_destination_exists', { path })) === true;
  } catch {
    return false;
  }
}

// A file's name without its folder: the words on screen name the file the
// person chose, its folder stands in a tooltip.
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// 'new' when no file is at `path`, 'replace' when the person chose to
// replace the one there (the export then says so to the program, which
// replaces a file only then), null to stop.
export type ReplaceAnswer = 'new' | 'replace' | null;
export async function askReplace(invoke: Invoke, parent: HTMLElement, language: Language, path: string): Promise<ReplaceAnswer> {
  if (!(await fileThere(invoke, path))) return 'new';
  const dialog = el('dialog', 'nle-dialog nle-export-replace', parent);
  dialog.setAttribute('aria-label', words('replace', language));
  el('p', '', dialog, words('replaceQuestion', language, `“${baseName(path)}”`));
  const actions = el('div', 'nle-dialog-actions', dialog);
  const answer = new Promise<ReplaceAnswer>((resolve) => {
    button('', words('keep', language), actions, () => dialog.close('keep'));
    button('nle-primary', words('replace', language), actions, () => dialog.close('replace'));
    dialog.addEventListener('close', () => {
      resolve(dialog.returnValue === 'replace' ? 'replace' : null);
      dialog.remove();
    });
  });
  dialog.showModal();
  return answer;
}
