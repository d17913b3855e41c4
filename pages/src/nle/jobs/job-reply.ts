// What the editor's background jobs hand the bridge and read back: the one
// request record a job command takes, and the record a native reply is,
// read so that a reply of another kind (bytes, a list, null, a record
// without a job's id and phase) stops at the call instead of further on.
import type { Json, Reply } from '../../bridge';

export interface JobRequest {
  request: Record<string, unknown>;
}

export interface JobRecord {
  jobId: string;
  phase: string;
}

// The reply as the record it must be.
export function recordOf(reply: Reply, what: string): { [key: string]: Json } {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply) || reply instanceof ArrayBuffer)
    throw new Error(`The program's ${what} reply is not a record`);
  return reply;
}

// The reply as a list of records.
export function recordsOf(reply: Reply, what: string): { [key: string]: Json }[] {
  if (!Array.isArray(reply)) throw new Error(`The program's ${what} reply is not a list`);
  return reply.map((item) => recordOf(item, what));
}

// The reply as a record of the caller's type: a record whose named text
// fields are texts; the rest is the command's own.
export function replyOf<T extends object>(reply: Reply, what: string, texts: readonly (keyof T & string)[]): T {
  const record = recordOf(reply, what);
  for (const key of texts) if (typeof record[key] !== 'string') throw new Error(`The program's ${what} reply has no ${key}`);
  return record as unknown as T;
}

// True when the reply is a job record: the id and phase every one has.
export function isJob(reply: Reply | undefined): boolean {
  return typeof reply === 'object' && reply !== null && !Array.isArray(reply) && !(reply instanceof ArrayBuffer) &&
    typeof reply.jobId === 'string' && typeof reply.phase === 'string';
}

// The reply of a job command as the job record its caller reads.
export function jobOf<T extends JobRecord = JobRecord>(reply: Reply): T {
  return replyOf<T>(reply, 'job', ['jobId', 'phase']);
}
