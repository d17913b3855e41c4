// What a refusal says to the person: the native side rejects with its text,
// a page's own failure is an Error, and a record of a failure carries its
// text as `message`; anything else is shown as written.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return JSON.stringify(error) ?? String(error);
}
