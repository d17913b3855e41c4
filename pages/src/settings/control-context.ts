// What a settings control is handed: the language, the settings' values
// and their change, the native calls and the error notice.
import type { Json, CommandName, Invoker } from '../bridge';
import type { Path } from './fields';
import type { Language } from './texts';

export interface ControlContext {
  language: Language;
  value(path: Path): Json | undefined;
  change(path: Path, value: Json): Promise<unknown>;
  invoke: Invoker;
  notifyError(message: string): void;
  // Builds the open panel again from the settings as they are now.
  refresh(): void;
}
