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
