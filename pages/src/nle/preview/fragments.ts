// Fragments cut straight from a file's sample table. A file whose index lies
// in its movie box (proxies and most imported files) says where every frame's
// bytes are, so the preview reads only the group of pictures a seek needs and
// wraps it for the player, instead of reading the file from its start.

export interface IndexedSample {
  offset: number; // byte offset of the sample's data in the file
  size: number;
  dts: number; // decode time, in the track's timescale
  cts: number; // presentation time, in the track's timescale
  duration: number;
  isSync: boolean;
}

// Decode-order runs of samples, each starting at a sync sample: what a
// decoder needs to reach any picture of the run.
export class SampleIndex {
  // Index of each run's first sample, ascending.
  readonly groups: number[] = [];
  // Decode-order indices sorted by presentation time.
  private readonly byCts: number[];

  constructor(
    readonly samples: IndexedSample[],
    readonly timescale: number,
  ) {
    samples.forEach((s, i) => {
      if (s.isSync || i === 0) this.groups.push(i);
    });
    this.byCts = samples.map((_, i) => i).sort((a, b) => samples[a].cts - samples[b].cts || a - b);
  }

  // The decode-order index of the sample shown at `seconds` of the track's
  // own time: the last whose presentation starts at or before it (the first
  // before the track starts, the last past its end).
  sampleAt(seconds: number): number {
    const t = seconds * this.timescale;
    let lo = 0;
    let hi = this.byCts.length - 1;
    if (hi < 0) return -1;
    // A frame start given in seconds may fall a hair before its tick.
    const eps = 1e-6 * this.timescale;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.samples[this.byCts[mid]].cts <= t + eps) lo = mid;
      else hi = mid - 1;
    }
    return this.byCts[lo];
  }

  // The run holding sample `index`.
  groupOf(index: number): number {
    let lo = 0;
    let hi = this.groups.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.groups[mid] <= index) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // The runs a decoder needs for sample `index`: its own, and the one before
  // when the sample is shown ahead of its run's sync sample (an open group
  // whose leading pictures refer back).
  groupsFor(index: number): number[] {
    const g = this.groupOf(index);
    const leading = g > 0 && this.samples[index].cts < this.samples[this.groups[g]].cts;
    return leading ? [g - 1, g] : [g];
  }

  // Sample indices [first, end) of run `g`.
  range(g: number): [number, number] {
    return [this.groups[g], g + 1 < this.groups.length ? this.groups[g + 1] : this.samples.length];
  }

  // The presentation interval of run `g` in the track's seconds.
  span(g: number): [number, number] {
    const [a, b] = this.range(g);
    let start = Number.POSITIVE_INFINITY;
    let end = Number.NEGATIVE_INFINITY;
    for (let i = a; i < b; i += 1) {
      const s = this.samples[i];
      start = Math.min(start, s.cts);
      end = Math.max(end, s.cts + s.duration);
    }
    return [start / this.timescale, end / this.timescale];
  }

  // The file bytes [from, to) that hold run `g`'s samples.
  bytes(g: number): [number, number] {
    const [a, b] = this.range(g);
    let from = Number.POSITIVE_INFINITY;
    let to = 0;
    for (let i = a; i < b; i += 1) {
      from = Math.min(from, this.samples[i].offset);
      to = Math.max(to, this.samples[i].offset + this.samples[i].size);
    }
    return [from, to];
  }
}

function box(type: string, ...parts: Uint8Array[]): Uint8Array {
  const size = 8 + parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  view.setUint32(0, size);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  let at = 8;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function words(...values: number[]): Uint8Array {
  const out = new Uint8Array(values.length * 4);
  const view = new DataView(out.buffer);
  values.forEach((v, i) => view.setUint32(i * 4, v >>> 0));
  return out;
}

// Sample flags: a sync sample depends on nothing; any other depends on
// others and is not a sync sample.
const SYNC_FLAGS = 0x02000000;
const OTHER_FLAGS = 0x01010000;

// One movie fragment (moof + mdat) of track `trackId` holding samples
// [first, end) of `index`, whose bytes are `data` read from file offset
// `dataFrom`. Times stay those of the file, so the fragment lands where the
// whole file would have put these pictures.
export function buildFragment(
  trackId: number,
  sequence: number,
  index: SampleIndex,
  first: number,
  end: number,
  data: Uint8Array,
  dataFrom: number,
): Uint8Array {
  const samples = index.samples.slice(first, end);
  const mfhd = box('mfhd', words(0, sequence));
  // default-base-is-moof: data offsets count from the fragment's start.
  const tfhd = box('tfhd', words(0x00020000, trackId));
  const base = samples[0]?.dts ?? 0;
  const tfdt = box('tfdt', words(0x01000000, Math.floor(base / 2 ** 32), base % 2 ** 32));
  // Version 1: signed composition offsets. Flags: data offset, and each
  // sample's duration, size, flags and composition offset.
  const trunFlags = 0x000001 | 0x000100 | 0x000200 | 0x000400 | 0x000800;
  const entries: number[] = [];
  for (const s of samples) entries.push(s.duration, s.size, s.isSync ? SYNC_FLAGS : OTHER_FLAGS, (s.cts - s.dts) | 0);
  const trunBody = words(0x01000000 | trunFlags, samples.length, 0, ...entries);
  const trun = box('trun', trunBody);
  const traf = box('traf', tfhd, tfdt, trun);
  const moof = box('moof', mfhd, traf);
  const payload = samples.reduce((n, s) => n + s.size, 0);
  // The trun's data offset: past the moof and the mdat's header.
  new DataView(moof.buffer).setUint32(8 + mfhd.length + 8 + tfhd.length + tfdt.length + 8 + 8, moof.length + 8);
  const out = new Uint8Array(moof.length + 8 + payload);
  out.set(moof, 0);
  new DataView(out.buffer).setUint32(moof.length, 8 + payload);
  out.set([0x6d, 0x64, 0x61, 0x74], moof.length + 4);
  let at = moof.length + 8;
  for (const s of samples) {
    out.set(data.subarray(s.offset - dataFrom, s.offset - dataFrom + s.size), at);
    at += s.size;
  }
  return out;
}
