// Sources deleted or moved away while the project is open. The window reads
// each source through a descriptor the program holds, so playback alone
// would go on showing a file that is gone until the export fails on it. The
// page asks for each source's address with HEAD once a second; the program
// answers 404 once the source's path no longer names a file. The address is
// then dropped, which is what marks the asset offline with its Relink…
// control; a relink admits the file again under a new address.

import type { NleDocument } from '../document/document';
import { assetPath } from './relink';

export const SOURCE_CHECK_MS = 1000;

export type HeadFetch = (url: string) => Promise<{ status: number }>;

const headFetch: HeadFetch = (url) => fetch(url, { method: 'HEAD', cache: 'no-store' });

// One round over the paths: the ones whose address answered 404 are removed
// from `resources` and returned. An address that does not answer at all
// (the page outside the program) says nothing of the file.
export async function checkSources(resources: Map<string, string>, paths: string[], head: HeadFetch = headFetch): Promise<string[]> {
  const gone: string[] = [];
  for (const path of new Set(paths)) {
    const url = resources.get(path);
    if (!url) continue;
    let status: number;
    try {
      status = (await head(url)).status;
    } catch {
      continue;
    }
    // The answer counts only for the address it was asked of: a relink in
    // the meantime gave the path a new one.
    if (status === 404 && resources.get(path) === url) {
      resources.delete(path);
      gone.push(path);
    }
  }
  return gone;
}

// Checks the paths `watched` names every SOURCE_CHECK_MS, one round at a
// time, and calls `lost` after a round that found any gone. Returns the
// stop function.
export function watchSources(
  resources: Map<string, string>,
  watched: () => string[],
  lost: (paths: string[]) => void,
  head: HeadFetch = headFetch,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const round = async () => {
    const gone = await checkSources(resources, watched(), head).catch(() => []);
    if (stopped) return;
    if (gone.length > 0) lost(gone);
    timer = setTimeout(() => void round(), SOURCE_CHECK_MS);
  };
  timer = setTimeout(() => void round(), SOURCE_CHECK_MS);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

// The files of the media a person placed: video, sound and pictures.
export function sourcePaths(doc: NleDocument): string[] {
  return Object.values(doc.assets)
    .filter((a) => a.kind === 'video' || a.kind === 'audio' || a.kind === 'image')
    .map(assetPath)
    .filter((p) => p !== '');
}
