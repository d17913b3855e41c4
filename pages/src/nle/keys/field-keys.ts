// Ctrl+A where a person types selects what they typed: the text of the
// field under the keyboard. Elsewhere it selects nothing: the web view's
// own Select All would mark the whole interface, every label and button,
// which is no text to copy.
import { typedIntoField } from './keys';

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function isSelectAll(e: KeyLike): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'a';
}

let installed = false;

export function installFieldKeys(): void {
  if (installed) return;
  installed = true;
  document.addEventListener(
    'keydown',
    (e) => {
      if (!isSelectAll(e)) return;
      const target = e.target as HTMLElement | null;
      if (target?.isContentEditable) return;
      e.preventDefault();
      if ((target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) && typedIntoField(target)) target.select();
    },
    true,
  );
}
