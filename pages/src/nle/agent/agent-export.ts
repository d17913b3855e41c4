// The agent's export: the request export.start sends, as the export dialog
// builds one. Asked for the program's own compositor, the captions go as
// the pictures the page paints (the compositor draws no others), at the
// output's size; an exact output raster may be named by its width beside
// the height, and a frame rate of its own in place of the sequence's.
import { exportRequest, outputSize, type ExportFormat, type ExportQuality, type ExportRoute } from '../export/export';
import type { NleDocument, Obj } from '../document/document';
import type { OutputSize } from '../export/export-captions';

// The caption pictures of a document at an output size, as the dialog
// paints them; null when there are none the compositor could draw.
export type CaptionPainting = (doc: NleDocument, size: OutputSize) => Promise<Obj[] | null>;

type Params = Record<string, unknown>;

const evenPositive = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 2 && v % 2 === 0;

export async function agentExportRequest(
  doc: NleDocument, p: Params, paint?: CaptionPainting, clickSounds?: (doc: NleDocument) => Promise<number[] | null>,
): Promise<Record<string, unknown>> {
  const quality = (['fast', 'balanced', 'quality'].includes(p.quality as string) ? p.quality : 'balanced') as ExportQuality;
  const format = (p.format === 'gif' ? 'gif' : 'mp4') as ExportFormat;
  const height = typeof p.resolution === 'number' ? p.resolution : 0;
  const route: ExportRoute = p.pipeline === 'vaderaziz' ? 'vaderaziz' : 'compatible';
  const choice = { format, quality, height, outputPath: p.outputPath as string, ...(route === 'vaderaziz' ? { route, hardware: true } : {}) };
  const shaped = outputSize(doc, choice);
  const size = { width: shaped.width, height: shaped.height };
  if (evenPositive(p.width) && evenPositive(p.resolution)) [size.width, size.height] = [p.width, p.resolution];
  const captions = route === 'vaderaziz' && paint ? await paint(doc, size) : null;
  const fps = typeof p.fps === 'number' ? p.fps : shaped.fps;
  const clicks = format === 'mp4' && clickSounds ? await clickSounds(doc) : null;
  return { ...exportRequest(doc, choice, captions, clicks), outputWidth: size.width, outputHeight: size.height, outputFps: fps };
}
