import type { Json } from './bridge';

// Replies made comparable as JSON: bytes become a list of numbers.
export function describeReply(value: unknown): Json {
  if (value instanceof ArrayBuffer) return { bytes: [...new Uint8Array(value)] };
  if (value instanceof Error) return value.message;
  if (value === undefined) return null;
  return value as Json;
}
