// The windows and screens a presentation can record, as the program lists
// them: the launcher and the launcher menu read the same reply.
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);

export interface CaptureTarget {
  id: string;
  kind: 'window' | 'screen';
  title: string;
  subtitle: string;
  thumbnailDataUrl?: string;
}

// The reply of `list_presentation_capture_targets`, items that are not
// targets left out.
export function targetsOf(reply: unknown): CaptureTarget[] {
  if (!Array.isArray(reply)) return [];
  const out: CaptureTarget[] = [];
  for (const item of reply) {
    if (!isRecord(item) || typeof item.id !== 'string' || (item.kind !== 'window' && item.kind !== 'screen')) continue;
    const target: CaptureTarget = { id: item.id, kind: item.kind, title: str(item.title, ''), subtitle: str(item.subtitle, '') };
    if (typeof item.thumbnailDataUrl === 'string' && item.thumbnailDataUrl !== '') target.thumbnailDataUrl = item.thumbnailDataUrl;
    out.push(target);
  }
  return out;
}
