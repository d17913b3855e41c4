// A montage whose package went away while it was open lives on in a
// recovery package; the person may save it as a new project in a folder
// they choose: a copy under an id of its own (the recovery package keeps
// the original's), created there and opened in the window.
import { clone, randomId, type NleDocument } from '../document/document';
import type { Invoke } from '../document/session';

// The package's file name from the montage's name: no folder marks, never
// empty.
export function packageFileName(name: string, fallback: string): string {
  const plain = name.replace(/[/\\\u0000-\u001f]/g, ' ').trim().replace(/^\.+/, '');
  return `${plain || fallback}.vexlo`;
}

// The new project's path once made, null when the person chose no folder.
export async function saveElsewhere(invoke: Invoke, doc: NleDocument, fallbackName: string): Promise<string | null> {
  const folder = await invoke('nle_reels_choose_project_directory', {});
  if (typeof folder !== 'string' || !folder) return null;
  const copy = clone(doc);
  copy.id = randomId('montage', Math.random);
  const projectPath = `${folder.replace(/\/+$/, '')}/${packageFileName(typeof doc.name === 'string' ? doc.name : '', fallbackName)}`;
  const reply = (await invoke('nle_create_project', { projectPath, document: copy })) as { projectPath?: unknown } | null;
  const made = reply && typeof reply.projectPath === 'string' ? reply.projectPath : projectPath;
  await invoke('nle_open_workspace', { projectPath: made });
  return made;
}
