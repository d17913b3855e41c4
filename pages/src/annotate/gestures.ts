// What a pointer gesture does to annotations, the same in the capture
// overlay and the image editor: the shape a drawing tool drags out, the
// selected annotation moved, resized or turned by its handles, and the
// selection's frame. Points are in image pixels; `sx` and `sy` are image
// pixels per screen pixel, so handles keep their size on screen at any zoom.
import { TURNABLE, type Annotation, type Kind, type Style, bounds, centre, handlesOf, moved, resizedTo, toUpright, turned } from './annotations';
import { type Point, distance, rectFromPoints } from './plane';

export type Grab = 'move' | 'resize' | 'turn';

export const HANDLE_PAD = 4; // screen pixels between the shape and its frame
export const TURN_REACH = 22; // screen pixels from the frame to the turn handle
export const HANDLE_RADIUS = 9;
export const TURN_SNAP = Math.PI / 12; // with Shift held, turns go in steps of 15°

export const STICKERS = ['⭐', '✅', '❌', '❗', '❓', '👍', '👎', '🔥', '💡', '📌', '➡️', '⚠️'];

// The handle of `a` under the image point `f`, if any.
export function handleAt(a: Annotation | undefined, f: Point, sx: number, sy: number): Grab | null {
  if (!a) return null;
  const h = handlesOf(a, HANDLE_PAD * sx, TURN_REACH * sy);
  const reach = HANDLE_RADIUS * sx;
  if (distance(h.resize, f) <= reach) return 'resize';
  if (TURNABLE.has(a.kind) && distance(h.turn, f) <= reach) return 'turn';
  return null;
}

// `origin` as a gesture that began at `start` and is now at `at` leaves it.
export function dragged(origin: Annotation, grab: Grab, start: Point, at: Point, sx: number, snap: boolean): Annotation {
  if (grab === 'resize') {
    const b = bounds(origin);
    const q = toUpright(origin, at);
    const pad = HANDLE_PAD * sx;
    return resizedTo(origin, q.x - pad - b.x, q.y - pad - b.y);
  }
  if (grab === 'turn') {
    const c = centre(origin);
    let angle = Math.atan2(at.y - c.y, at.x - c.x) + Math.PI / 2;
    if (snap) angle = Math.round(angle / TURN_SNAP) * TURN_SNAP;
    return turned(origin, angle);
  }
  return moved(origin, at.x - start.x, at.y - start.y);
}

// The shape a drawing tool drags out from `a` to `b` (image pixels), or
// null for tools that do not drag.
export function draftFor(kind: string, a: Point, b: Point, path: readonly Point[], style: Style): Annotation | null {
  const r = rectFromPoints(a, b);
  switch (kind) {
    case 'rect':
    case 'ellipse':
    case 'highlight':
    case 'blur':
    case 'pixelate':
    case 'spotlight':
      return { kind, ...r, style };
    case 'line':
    case 'arrow':
      return { kind, a, b, style };
    case 'freehand':
      return { kind, points: path.slice(), style };
    case 'speech':
      return { kind, ...r, text: '', style };
    default:
      return null;
  }
}

export const DRAGGED_KINDS: ReadonlySet<string> = new Set<Kind>([
  'rect', 'ellipse', 'highlight', 'blur', 'pixelate', 'spotlight', 'line', 'arrow', 'freehand', 'speech',
]);

// The selection's frame, turned with it, its resize handle at the
// bottom-right corner and, for kinds that turn, its turn handle above;
// drawn on a context in screen pixels.
export function drawSelection(ui: CanvasRenderingContext2D, a: Annotation, sx: number, sy: number, accent = '#655fe8'): void {
  const b = bounds(a);
  const r = { x: b.x / sx, y: b.y / sy, width: b.width / sx, height: b.height / sy };
  const c = centre(a);
  ui.save();
  ui.translate(c.x / sx, c.y / sy);
  ui.rotate(a.angle ?? 0);
  ui.translate(-c.x / sx, -c.y / sy);
  ui.strokeStyle = accent;
  ui.lineWidth = 1;
  ui.setLineDash([4, 3]);
  ui.strokeRect(r.x - HANDLE_PAD, r.y - HANDLE_PAD, r.width + HANDLE_PAD * 2, r.height + HANDLE_PAD * 2);
  ui.setLineDash([]);
  ui.fillStyle = '#ffffff';
  ui.lineWidth = 2;
  const corner = { x: r.x + r.width + HANDLE_PAD, y: r.y + r.height + HANDLE_PAD };
  ui.fillRect(corner.x - 5, corner.y - 5, 10, 10);
  ui.strokeRect(corner.x - 5, corner.y - 5, 10, 10);
  if (TURNABLE.has(a.kind)) {
    const top = { x: r.x + r.width / 2, y: r.y - HANDLE_PAD };
    ui.beginPath();
    ui.moveTo(top.x, top.y);
    ui.lineTo(top.x, top.y - TURN_REACH + 6);
    ui.stroke();
    ui.beginPath();
    ui.arc(top.x, top.y - TURN_REACH, 6, 0, Math.PI * 2);
    ui.fill();
    ui.stroke();
  }
  ui.restore();
}
