// The user's own font and arrow picture, as both the capture overlay and the
// image editor receive them from the native side (data URLs of the copies
// the settings chose): the font becomes the family "Vexlo Custom", the
// picture the one arrows of head "custom" draw with.
import { type ArrowPicture, setCustomArrow } from './annotations';

export const CUSTOM_FAMILY = 'Vexlo Custom';

// A picture with no size of its own (an SVG without width and height) is
// laid out four times as long as it is high.
const FALLBACK = { width: 400, height: 100 };

export function pictureSize(natural: { width: number; height: number }): { width: number; height: number } {
  return natural.width > 0 && natural.height > 0 ? natural : FALLBACK;
}

export function loadArrowPicture(dataUrl: string): Promise<ArrowPicture | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ image: img, ...pictureSize({ width: img.naturalWidth, height: img.naturalHeight }) });
    img.onerror = () => resolve(null);
    img.src = dataUrl;
  });
}

export async function loadCustomFont(dataUrl: string): Promise<FontFace | null> {
  try {
    const face = new FontFace(CUSTOM_FAMILY, `url(${dataUrl})`);
    await face.load();
    document.fonts.add(face);
    return face;
  } catch {
    return null;
  }
}

// The assets a page holds, replaced as a whole: the previous font leaves
// the document and the previous picture stops drawing.
export class OwnAssets {
  private font: FontFace | null = null;
  private picture: ArrowPicture | null = null;

  async apply(fontUrl: string | null, arrowUrl: string | null): Promise<{ font: boolean; arrow: boolean }> {
    const [font, picture] = await Promise.all([
      fontUrl ? loadCustomFont(fontUrl) : Promise.resolve(null),
      arrowUrl ? loadArrowPicture(arrowUrl) : Promise.resolve(null),
    ]);
    this.clear();
    this.font = font;
    this.picture = picture;
    setCustomArrow(picture);
    return { font: font !== null, arrow: picture !== null };
  }

  hasArrow(): boolean {
    return this.picture !== null;
  }

  clear(): void {
    if (this.font) document.fonts.delete(this.font);
    this.font = null;
    this.picture = null;
    setCustomArrow(null);
  }
}
