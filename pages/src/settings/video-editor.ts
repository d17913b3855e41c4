// Ways into the video editor from the settings window: a recording's own
// project package, and the latest project the program knows of.
import type { CommandName } from '../bridge';

// A recording "<folder>/<name>.<ext>" keeps its editor project beside it
// as "<folder>/<name>.vexlo".
export function projectOfRecording(path: string): string {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  const stem = dot > slash + 1 ? path.slice(0, dot) : path;
  return `${stem}.vexlo`;
}

type Invoke = <T>(command: CommandName, args?: Record<string, unknown>) => Promise<T>;

export function openEditorOn(invoke: Invoke, projectPath: string): Promise<unknown> {
  return invoke('nle_open_workspace', { projectPath });
}

// Resolves false when there is no project yet, so the caller can say so.
export async function openLatestProject(invoke: Invoke): Promise<boolean> {
  const latest = await invoke<string | null>('get_latest_nle_project_path');
  if (typeof latest !== 'string' || latest === '') return false;
  await openEditorOn(invoke, latest);
  return true;
}
