// Sound waveforms on the timeline. The program's analysis of an asset keeps
// the peaks of its sound (the largest absolute sample of each bucket, 0..1)
// beside the thumbnail; a clip draws the part of them its source span covers,
// one column per pixel, mirrored about the middle of the clip.

export interface Waveform {
  peaks: number[];
  bucketUs: number; // time one peak covers
}

const SVG = 'http://www.w3.org/2000/svg';
const MAX_COLUMNS = 4096;

// The waveform of a stored analysis, or null when it has no usable peaks.
export function waveformOf(reply: unknown): Waveform | null {
  const r = reply as { peaks?: unknown; waveformBucketSamples?: unknown; waveformSampleRate?: unknown } | null;
  if (!r || typeof r !== 'object' || !Array.isArray(r.peaks) || r.peaks.length === 0) return null;
  const samples = r.waveformBucketSamples;
  const rate = r.waveformSampleRate;
  if (typeof samples !== 'number' || !(samples > 0) || typeof rate !== 'number' || !(rate > 0)) return null;
  const peaks = r.peaks.map((p) => (typeof p === 'number' && Number.isFinite(p) ? Math.min(1, Math.abs(p)) : 0));
  return { peaks, bucketUs: (samples * 1_000_000) / rate };
}

// The loudest peak in each of `columns` equal slices of [startUs, startUs +
// durationUs); a slice narrower than a bucket takes the bucket it falls in,
// and time past the analysed sound is silent.
export function columnPeaks(wave: Waveform, startUs: number, durationUs: number, columns: number): number[] {
  const n = Math.max(0, Math.min(MAX_COLUMNS, Math.floor(columns)));
  const out = new Array<number>(n).fill(0);
  if (!(durationUs > 0)) return out;
  for (let c = 0; c < n; c++) {
    const a = startUs + (durationUs * c) / n;
    const b = startUs + (durationUs * (c + 1)) / n;
    const first = Math.max(0, Math.floor(a / wave.bucketUs));
    const last = Math.min(wave.peaks.length, Math.max(first + 1, Math.ceil(b / wave.bucketUs)));
    let top = 0;
    for (let i = first; i < last; i++) if (wave.peaks[i] > top) top = wave.peaks[i];
    out[c] = top;
  }
  return out;
}

// An outline path in a box `columns` wide and `height` tall: the peaks above
// the middle from left to right, then mirrored below it back to the left.
export function waveformPath(peaks: number[], height: number): string {
  if (peaks.length === 0) return '';
  const mid = height / 2;
  const y = (p: number, sign: number) => +(mid - sign * p * mid).toFixed(2);
  let d = `M0 ${mid}`;
  peaks.forEach((p, i) => {
    d += `L${i} ${y(p, 1)}L${i + 1} ${y(p, 1)}`;
  });
  for (let i = peaks.length - 1; i >= 0; i--) d += `L${i + 1} ${y(peaks[i], -1)}L${i} ${y(peaks[i], -1)}`;
  return `${d}Z`;
}

// The outline of a clip's sound `width` pixels wide: no more columns than
// pixels, in a box 100 tall that the clip's style stretches to its height.
export function waveformShape(wave: Waveform, sourceStartUs: number, sourceDurationUs: number, width: number): { viewBox: string; d: string } {
  const columns = Math.max(1, Math.min(MAX_COLUMNS, Math.ceil(width)));
  const height = 100;
  return {
    viewBox: `0 0 ${columns} ${height}`,
    d: waveformPath(columnPeaks(wave, sourceStartUs, sourceDurationUs, columns), height),
  };
}

export function waveformElement(wave: Waveform, sourceStartUs: number, sourceDurationUs: number, width: number): SVGSVGElement {
  const shape = waveformShape(wave, sourceStartUs, sourceDurationUs, width);
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'nle-wave');
  svg.setAttribute('viewBox', shape.viewBox);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', shape.d);
  svg.appendChild(path);
  return svg;
}
