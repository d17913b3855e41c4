// Copying a montage's external media into its package. The program copies
// the file into the package's own media folder and admits the copy for this
// window; the page then points the asset at the copy through its one
// editing interface, so the change is one undo step and is journalled.
import { clone, type NleDocument, type Obj } from '../document/document';
import { assetPath } from './relink';
import type { Invoke } from '../document/session';

export interface OwnedCopy {
  assetId: string;
  path: string;
  resourceUrl?: string;
}

function ownership(asset: Obj): unknown {
  return (asset.location as Obj | null | undefined)?.ownership;
}

// Assets whose file still lies outside the package and can be copied now:
// an offline file cannot be, and captions are the package's own already.
export function externalAssetIds(doc: NleDocument): string[] {
  return Object.keys(doc.assets).filter((id) => {
    const asset = doc.assets[id];
    return ownership(asset) === 'external' && asset.offline !== true && asset.kind !== 'caption' && assetPath(asset) !== '';
  });
}

// The document with each copied asset pointing at its copy inside the package.
export function withOwnedCopies(doc: NleDocument, copies: OwnedCopy[]): NleDocument {
  const next = clone(doc);
  for (const copy of copies) {
    const asset = next.assets[copy.assetId];
    if (!asset || typeof copy.path !== 'string' || !copy.path) continue;
    asset.location = { ownership: 'owned', path: copy.path };
  }
  return next;
}

// One asset's copy, asked for by its file and recorded partial digest.
export async function consolidateAsset(invoke: Invoke, projectPath: string, doc: NleDocument, assetId: string): Promise<OwnedCopy> {
  const asset = doc.assets[assetId];
  const digest = (asset?.fingerprint as Obj | null | undefined)?.partialSha256;
  if (!asset || typeof digest !== 'string') throw new Error('the asset has no recorded fingerprint');
  const reply = (await invoke('nle_consolidate_asset', { projectPath, assetPath: assetPath(asset), fingerprint: digest })) as {
    path?: unknown;
    resourceUrl?: unknown;
  };
  if (!reply || typeof reply.path !== 'string') throw new Error('the program answered no copy');
  return { assetId, path: reply.path, resourceUrl: typeof reply.resourceUrl === 'string' ? reply.resourceUrl : undefined };
}

// Every external asset's copy at once; assets sharing a file share its copy.
export async function consolidateProject(invoke: Invoke, projectPath: string, doc: NleDocument): Promise<OwnedCopy[]> {
  const reply = await invoke('nle_consolidate_project', { projectPath, document: doc });
  if (!Array.isArray(reply)) throw new Error('the program answered no copies');
  return (reply as Obj[])
    .filter((r) => typeof r.assetId === 'string' && typeof r.path === 'string')
    .map((r) => ({
      assetId: String(r.assetId),
      path: String(r.path),
      resourceUrl: typeof r.resourceUrl === 'string' ? r.resourceUrl : undefined,
    }));
}
