// What a refusal says to the person: the native side rejects with its text,
// a page's own failure is an Error, and a record of a failure (the native
// refusal record {code, message, reasons} among them) carries its text as
// `message`; anything else is shown as written, or as `otherwise` when the
// caller has words of its own for a failure that says nothing. The pages'
// one rule for the text of a failure.
export function errorText(error: unknown, otherwise?: string): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  if (otherwise !== undefined) return otherwise;
  return JSON.stringify(error) ?? String(error);
}

// The code a refusal is decided by: a refusal record's `code`; a refusal
// the program sends as text is its code itself (the updater's and the
// collage's), so the text is the code there.
export function refusalCode(error: unknown): string {
  if (typeof error === 'object' && error !== null && typeof (error as { code?: unknown }).code === 'string')
    return (error as { code: string }).code;
  return errorText(error);
}

// The code the bridge refuses a command the program does not have with (its
// message stays "Command … not found").
export const COMMAND_NOT_FOUND = 'COMMAND_NOT_FOUND';

// What stands in the way of a refused call when the person can act on it,
// as the program names it beside its message: a missing file, a file the
// program may not use, a full disk, a network that cannot be reached, a
// chosen file that cannot be read. Null
// when the refusal names none; its words are never read for one.
export type RefusalCause = 'missing' | 'permission' | 'diskFull' | 'network' | 'unreadable' | 'busy';
const CAUSES: readonly string[] = ['missing', 'permission', 'diskFull', 'network', 'unreadable', 'busy'];

export function refusalCause(error: unknown): RefusalCause | null {
  if (typeof error !== 'object' || error === null) return null;
  const cause = (error as { cause?: unknown }).cause;
  return typeof cause === 'string' && CAUSES.includes(cause) ? (cause as RefusalCause) : null;
}
