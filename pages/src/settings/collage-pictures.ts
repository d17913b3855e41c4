// Picture work on one collage layer done in the page: the layer's own
// pixels are fetched, redrawn on a canvas and handed back, so the group
// keeps one picture per layer and its undo history.

// A canvas of `width`×`height` drawn by `draw`, as a PNG data URL.
function rendered(width: number, height: number, draw: (g: CanvasRenderingContext2D) => void): string {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  const g = canvas.getContext('2d');
  if (!g) throw new Error('canvas');
  draw(g);
  return canvas.toDataURL('image/png');
}

function loaded(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image'));
    image.src = dataUrl;
  });
}

// The layer mirrored left to right, in place.
export async function mirrored(dataUrl: string): Promise<string> {
  const image = await loaded(dataUrl);
  return rendered(image.naturalWidth, image.naturalHeight, (g) => {
    g.translate(image.naturalWidth, 0);
    g.scale(-1, 1);
    g.drawImage(image, 0, 0);
  });
}

export const FRAME_PX = 12;

// The layer inside a white frame; it grows by the frame on every side, so
// its corner moves up and left by as much to keep the picture where it was.
export async function framed(dataUrl: string): Promise<string> {
  const image = await loaded(dataUrl);
  return rendered(image.naturalWidth + 2 * FRAME_PX, image.naturalHeight + 2 * FRAME_PX, (g) => {
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, image.naturalWidth + 2 * FRAME_PX, image.naturalHeight + 2 * FRAME_PX);
    g.drawImage(image, FRAME_PX, FRAME_PX);
  });
}

// A caption as a layer of its own: dark text on a light plate.
export function caption(text: string): string {
  const font = '600 28px sans-serif';
  const probe = document.createElement('canvas').getContext('2d');
  if (probe) probe.font = font;
  const width = Math.ceil((probe?.measureText(text).width ?? text.length * 16) + 32);
  return rendered(width, 48, (g) => {
    g.fillStyle = 'rgba(255,255,255,0.92)';
    g.fillRect(0, 0, width, 48);
    g.fillStyle = '#1b1d24';
    g.font = font;
    g.textBaseline = 'middle';
    g.fillText(text, 16, 25);
  });
}
