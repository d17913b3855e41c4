// Ways into the video editor from the settings window: a recording's own
// project package, and the latest project the program knows of.
import type { Invoker } from '../bridge';
import { errorText } from '../shared/error-text';
import type { Language } from './texts';

// A recording "<folder>/<name>.<ext>" keeps its editor project beside it
// as "<folder>/<name>.vexlo".
export function projectOfRecording(path: string): string {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  const stem = dot > slash + 1 ? path.slice(0, dot) : path;
  return `${stem}.vexlo`;
}

type Invoke = Invoker;

export function openEditorOn(invoke: Invoke, projectPath: string): Promise<unknown> {
  return invoke('nle_open_workspace', { projectPath });
}

// Resolves false when there is no project yet, so the caller can say so.
export async function openLatestProject(invoke: Invoke): Promise<boolean> {
  const latest = await invoke('get_latest_nle_project_path');
  if (typeof latest !== 'string' || latest === '') return false;
  await openEditorOn(invoke, latest);
  return true;
}

const NOT_OPENED = {
  ru: 'Редактор не открылся. Подождите немного и попробуйте ещё раз.',
  uk: 'Редактор не відкрився. Зачекайте трохи й спробуйте ще раз.',
  en: 'The editor did not open. Wait a moment and try again.',
} as const;

// What the settings window says when the program would not bring the editor
// up (an update being installed holds it, for one): a sentence, with the
// program's own answer in the log.
export function editorNotOpened(error: unknown, language: Language): string {
  console.warn(`nle_open_workspace: ${errorText(error)}`);
  return NOT_OPENED[language];
}
