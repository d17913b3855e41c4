import { describe, expect, it } from 'vitest';
import {
  configurationOf, cropFromSquare, modeEntries, opacityEntries, pictureOf, pictureWidthFor, previewStateOf,
  squareFromCrop, squarePlaceAt,
} from '../src/recording-overlay/preview-model';

const CONFIG = {
  sessionId: 2,
  cameraModes: [
    { mode: '1920x1080@30', label: '1080p · 30 FPS', bitrates: [7, 12, 18] },
    { mode: '1280x720@30', label: '720p · 30 FPS', bitrates: [4, 6, 8] },
  ],
  selectedMode: '1920x1080@30',
  encodingProfile: 'economy',
  encodingBitrates: [7, 12, 18],
  opacity: 0.5,
  cropX: 30,
  cropY: 50,
};

describe('camera preview model', () => {
  it('takes the configuration, bounded, and refuses one without a session', () => {
    expect(configurationOf(CONFIG)).toEqual(CONFIG);
    expect(configurationOf({ ...CONFIG, opacity: 0, cropX: 130, encodingProfile: 'ultra' })).toMatchObject({
      opacity: 0.05, cropX: 100, encodingProfile: 'high',
    });
    expect(configurationOf({ ...CONFIG, sessionId: '2' })).toBeNull();
    expect(configurationOf(null)).toBeNull();
  });

  it('follows the state the control bar sends', () => {
    const start = { visible: false, opacity: 1, interactive: false };
    expect(previewStateOf({ visible: true, opacity: 0.01, interactive: true }, start)).toEqual({
      visible: true, opacity: 0.05, interactive: true,
    });
    expect(previewStateOf('x', start)).toBe(start);
  });

  it('reads the native picture: size, then RGBA rows', () => {
    const bytes = new ArrayBuffer(8 + 2 * 1 * 4);
    const view = new DataView(bytes);
    view.setUint32(0, 2, true);
    view.setUint32(4, 1, true);
    new Uint8Array(bytes, 8).set([1, 2, 3, 255, 4, 5, 6, 255]);
    const p = pictureOf(bytes);
    expect(p && [p.width, p.height, Array.from(p.rgba)]).toEqual([2, 1, [1, 2, 3, 255, 4, 5, 6, 255]]);
    expect(pictureOf(bytes.slice(0, 12))).toBeNull();
    expect(pictureOf(new ArrayBuffer(4))).toBeNull();
    expect(pictureOf(null)).toBeNull();
  });

  it('asks for a picture that covers the window', () => {
    expect(pictureWidthFor(288, 340, 1)).toBe(605);
    expect(pictureWidthFor(288, 340, 2)).toBe(1209);
    expect(pictureWidthFor(2000, 2000, 2)).toBe(1920);
  });

  it('places the crop square mirrored and back', () => {
    expect(squareFromCrop(30, 40)).toEqual({ left: 70, top: 40 });
    expect(cropFromSquare(70, 40)).toEqual({ cropX: 30, cropY: 40 });
    expect(squarePlaceAt(0, 0, 288, 162, 162)).toEqual({ left: 0, top: 50 });
    expect(squarePlaceAt(288, 81, 288, 162, 162)).toEqual({ left: 100, top: 50 });
    expect(squarePlaceAt(144, 81, 288, 162, 162)).toEqual({ left: 50, top: 50 });
  });

  it('lists the opacity steps and the modes with the quality profiles', () => {
    expect(opacityEntries(0.5).map((e) => [e.label, e.selected])).toEqual([
      ['100%', false], ['75%', false], ['50%', true], ['30%', false], ['15%', false], ['5%', false],
    ]);
    const config = configurationOf(CONFIG);
    expect(config && modeEntries(config, 'Recording quality').map((e) => [e.kind, e.label, e.selected])).toEqual([
      ['mode', '1080p · 30', true],
      ['mode', '720p · 30', false],
      ['heading', 'Recording quality', false],
      ['profile', 'Economy · 7 Mbps', true],
      ['profile', 'High · 12 Mbps', false],
      ['profile', 'Maximum · 18 Mbps', false],
    ]);
  });
});
