// The person matte as a video file: its frames as JPEG pictures in an MP4
// (QuickTime's "jpeg" sample entry, which every FFmpeg reads), written by
// the page itself so that no encoder is needed: file type, the pictures one
// after the other, then the movie's index.

const MAX_BYTES = 0xffff_ffff; // 32-bit box sizes and chunk offsets

function box(type: string, ...parts: Uint8Array[]): Uint8Array {
  const size = 8 + parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(size);
  new DataView(out.buffer).setUint32(0, size);
  out.set(new TextEncoder().encode(type), 4);
  let at = 8;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Big-endian fields: [bytes, value] pairs, or raw bytes.
function fields(...items: ([number, number] | Uint8Array | string)[]): Uint8Array {
  const parts = items.map((it) => {
    if (typeof it === 'string') return new TextEncoder().encode(it);
    if (it instanceof Uint8Array) return it;
    const [n, v] = it;
    const b = new Uint8Array(n);
    const view = new DataView(b.buffer);
    if (n === 1) view.setUint8(0, v);
    else if (n === 2) view.setUint16(0, v);
    else view.setUint32(n - 4, v >>> 0);
    return b;
  });
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const zeros = (n: number) => new Uint8Array(n);
const MATRIX = fields([4, 0x10000], [4, 0], [4, 0], [4, 0], [4, 0x10000], [4, 0], [4, 0], [4, 0], [4, 0x40000000]);
const full = (type: string, version: number, flags: number, ...parts: Uint8Array[]) =>
  box(type, fields([1, version], [1, flags >> 16], [2, flags & 0xffff]), ...parts);

export interface MatteRate {
  numerator: number; // frames per `denominator` seconds
  denominator: number;
}

// What comes before a clip's first matted frame in its asset: the export
// reads a matte at the asset's own time, so a clip trimmed at its start
// gets its pictures at their times after one blank picture held that long.
export interface MatteLead {
  picture: Uint8Array;
  us: number;
}

export function jpegMp4(pictures: Uint8Array[], width: number, height: number, rate: MatteRate, lead: MatteLead | null = null): Uint8Array {
  // The lead in the media's time scale (the rate's numerator per second);
  // none when it rounds to nothing.
  const leadTicks = lead ? Math.round((lead.us * rate.numerator) / 1e6) : 0;
  if (leadTicks > 0 && lead) pictures = [lead.picture, ...pictures];
  const n = pictures.length;
  const payload = pictures.reduce((s, p) => s + p.length, 0);
  const ftyp = box('ftyp', fields('isom', [4, 512], 'isom', 'iso2', 'mp41'));
  if (ftyp.length + 8 + payload > MAX_BYTES) throw new Error('The matte is too large for one movie');
  const mdat = new Uint8Array(8 + payload);
  new DataView(mdat.buffer).setUint32(0, mdat.length);
  mdat.set(new TextEncoder().encode('mdat'), 4);
  let at = 8;
  for (const p of pictures) {
    mdat.set(p, at);
    at += p.length;
  }
  const timed = leadTicks > 0 ? n - 1 : n;
  const mediaDuration = leadTicks + timed * rate.denominator;
  const movieDuration = Math.round((mediaDuration * 1000) / rate.numerator);
  const mvhd = full('mvhd', 0, 0, fields([4, 0], [4, 0], [4, 1000], [4, movieDuration], [4, 0x10000], [2, 0x100], zeros(10), MATRIX, zeros(24), [4, 2]));
  const tkhd = full('tkhd', 0, 3, fields([4, 0], [4, 0], [4, 1], [4, 0], [4, movieDuration], zeros(8), [2, 0], [2, 0], [2, 0], [2, 0], MATRIX, [4, width * 65536], [4, height * 65536]));
  const mdhd = full('mdhd', 0, 0, fields([4, 0], [4, 0], [4, rate.numerator], [4, mediaDuration], [2, 0x55c4], [2, 0]));
  const hdlr = full('hdlr', 0, 0, fields([4, 0], 'vide', zeros(12), 'VideoHandler', zeros(1)));
  const vmhd = full('vmhd', 0, 1, zeros(8));
  const dinf = box('dinf', full('dref', 0, 0, fields([4, 1]), full('url ', 0, 1)));
  const name = zeros(32);
  const entry = box('jpeg', zeros(6), fields([2, 1], [2, 0], [2, 0], zeros(12), [2, width], [2, height], [4, 0x480000], [4, 0x480000], [4, 0], [2, 1]), name, fields([2, 0x18], [2, 0xffff]));
  const stsd = full('stsd', 0, 0, fields([4, 1]), entry);
  const stts =
    leadTicks > 0
      ? full('stts', 0, 0, fields([4, 2], [4, 1], [4, leadTicks], [4, timed], [4, rate.denominator]))
      : full('stts', 0, 0, fields([4, 1], [4, n], [4, rate.denominator]));
  const stsc = full('stsc', 0, 0, fields([4, 1], [4, 1], [4, n], [4, 1]));
  const stsz = full('stsz', 0, 0, fields([4, 0], [4, n], ...pictures.map((p) => [4, p.length] as [number, number])));
  const stco = full('stco', 0, 0, fields([4, 1], [4, ftyp.length + 8]));
  const stbl = box('stbl', stsd, stts, stsc, stsz, stco);
  const moov = box('moov', mvhd, box('trak', tkhd, box('mdia', mdhd, hdlr, box('minf', vmhd, dinf, stbl))));
  const out = new Uint8Array(ftyp.length + mdat.length + moov.length);
  out.set(ftyp, 0);
  out.set(mdat, ftyp.length);
  out.set(moov, ftyp.length + mdat.length);
  return out;
}
