// A person matte handed to the program through its matte session: begun
// for the asset, written in chunks of at most 32 MiB at their positions,
// finished (the program checks, names, probes and admits it); any failure
// on the way aborts the session so that no partial file is left behind.
import type { Invoke } from '../document/session';
import type { RawStore } from './tracking-run';
import { replyOf } from '../jobs/job-reply';

export const MATTE_CHUNK_BYTES = 32 * 1024 * 1024;

export interface MatteReply {
  probe: { path?: string } & Record<string, unknown>;
  resourceUrl: string;
}

export async function uploadMatte(invoke: Invoke, raw: RawStore, assetId: string, bytes: Uint8Array, chunk = MATTE_CHUNK_BYTES): Promise<MatteReply> {
  const session = Number(await invoke('nle_tracking_matte_begin', { assetId }));
  try {
    for (let at = 0; at < bytes.length; at += chunk)
      await raw('nle_tracking_matte_write', bytes.subarray(at, Math.min(bytes.length, at + chunk)), {
        'x-vexlo-matte-session': String(session),
        'x-vexlo-matte-position': String(at),
      });
  } catch (error) {
    await invoke('nle_tracking_matte_abort', { session }).catch(() => undefined);
    throw error;
  }
  // A failed finish has already removed its file and ended the session.
  return replyOf<MatteReply>(await invoke('nle_tracking_matte_finish', { session }), 'matte', ['resourceUrl']);
}
