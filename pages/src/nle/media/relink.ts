// Offline media and relink. An asset is offline when the document says so or
// when the window has no media address for its file (after a crash a private
// montage's external files are not admitted again). The user points it at the
// file again: the program checks that the chosen file carries the asset's
// recorded size and partial digest, admits it for this window and answers its
// probe and address; the page then rewrites the asset through its one editing
// interface, so the change is one undo step and is journalled like any edit.
import { clone, type FrameRate, type Json, type NleDocument, type Obj, type Probe } from '../document/document';
import type { Invoke } from '../document/session';
import type { MediaResource } from './media-resource';

export interface ExpectedFingerprint {
  byteLength: number;
  partialSha256: string;
}

export interface RelinkReply {
  probe: Probe;
  mediaResources: MediaResource[];
}

const DIGEST = /^[0-9a-fA-F]{64}$/;

export function assetPath(asset: Obj): string {
  const path = (asset.location as Obj | null | undefined)?.path;
  return typeof path === 'string' ? path : '';
}

export function isOffline(asset: Obj, hasAddress: (path: string) => boolean): boolean {
  if (asset.offline === true) return true;
  const path = assetPath(asset);
  return !path || !hasAddress(path);
}

// The fingerprint the replacement must carry, or null when the document
// recorded none the program could check against.
export function expectedFingerprint(asset: Obj): ExpectedFingerprint | null {
  const print = asset.fingerprint as Obj | null | undefined;
  if (!print || typeof print !== 'object' || Array.isArray(print)) return null;
  const { byteLength, partialSha256 } = print;
  if (typeof byteLength !== 'number' || !Number.isSafeInteger(byteLength) || byteLength < 0) return null;
  if (typeof partialSha256 !== 'string' || !DIGEST.test(partialSha256)) return null;
  return { byteLength, partialSha256 };
}

function isFrameRate(value: unknown): value is FrameRate {
  const r = value as FrameRate | null;
  return !!r && typeof r === 'object' && Number.isSafeInteger(r.numerator) && Number.isSafeInteger(r.denominator) && r.denominator > 0;
}

// Null for a cancelled chooser; a malformed answer is an error, never a
// half-applied relink.
export function parseRelinkReply(reply: unknown): RelinkReply | null {
  if (reply === null || reply === undefined) return null;
  const r = reply as { probe?: Probe; mediaResources?: unknown };
  const probe = r.probe;
  if (!probe || typeof probe !== 'object' || typeof probe.path !== 'string' || !probe.path) throw new Error('malformed relink reply');
  if (typeof probe.byteLength !== 'number' || typeof probe.partialSha256 !== 'string' || typeof probe.kind !== 'string')
    throw new Error('malformed relink reply');
  const mediaResources = (Array.isArray(r.mediaResources) ? r.mediaResources : []).filter(
    (m): m is MediaResource => !!m && typeof m.path === 'string' && typeof m.resourceUrl === 'string',
  );
  return { probe, mediaResources };
}

// Asks the program for the replacement of one asset; with no path it shows
// the desktop's open chooser.
export async function requestRelink(invoke: Invoke, asset: Obj, replacementPath: string | null = null): Promise<RelinkReply | null> {
  const expected = expectedFingerprint(asset);
  if (!expected) throw new Error('The asset has no recorded fingerprint to check a replacement against');
  return parseRelinkReply(await invoke('nle_relink_asset', { expected, replacementPath }));
}

// The asset pointed at its replacement: location, file facts and stream facts
// from the probe; its id, name and every clip using it stay.
export function applyRelink(doc: NleDocument, assetId: string, probe: Probe): NleDocument {
  const old = doc.assets[assetId];
  if (!old || probe.offline) return doc;
  const next = clone(doc);
  const asset = next.assets[assetId];
  // The replacement is a file the user chose outside the package.
  asset.location = { ownership: 'external', path: probe.path };
  asset.fingerprint = { byteLength: probe.byteLength, modifiedTimeMs: probe.modifiedTimeMs, partialSha256: probe.partialSha256 };
  asset.offline = false;
  const facts: Record<string, Json | undefined> = {
    durationUs: probe.durationUs,
    width: probe.width,
    height: probe.height,
    codec: probe.codec,
    variableFrameRate: probe.variableFrameRate,
    audioChannels: probe.audioChannels,
    sampleRate: probe.sampleRate,
  };
  for (const [key, value] of Object.entries(facts)) if (value !== undefined) asset[key] = value;
  if (isFrameRate(probe.frameRate)) asset.frameRate = { numerator: probe.frameRate.numerator, denominator: probe.frameRate.denominator };
  if (typeof asset.revision === 'number') asset.revision += 1;
  return next;
}
