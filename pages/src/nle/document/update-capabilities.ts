// The document update protocol the program speaks, asked before the page
// binds a document to it: this page keeps the program's owner in step with
// document snapshots (version 1), and an editor that speaks another
// protocol would have its edits refused at the first change, so the page
// says so before it opens anything.
import type { Invoke } from './session';

export const UPDATE_PROTOCOL_VERSION = 1;

export function speaksOurProtocol(reply: unknown): boolean {
  const r = reply as { snapshotBinding?: unknown; version?: unknown } | null;
  return !!r && typeof r === 'object' && r.snapshotBinding === true && r.version === UPDATE_PROTOCOL_VERSION;
}

export async function checkUpdateProtocol(invoke: Invoke): Promise<void> {
  const reply = await invoke('nle_update_capabilities', {});
  if (!speaksOurProtocol(reply)) throw new Error(`the program speaks another document update protocol: ${JSON.stringify(reply)}`);
}
