import { describe, expect, it } from 'vitest';
import {
  LAUNCHER_DEFAULT, METER_START, applyMenuSelection, countdownOf, launcherFromRequest, matchMicrophone, meterStep,
  normaliseDeviceName, startArguments, targetsOf, type LauncherState, type Meter,
} from '../src/recording-overlay/launcher';

describe('launcher request', () => {
  it('takes the request values and keeps the chosen source', () => {
    const before: LauncherState = { ...LAUNCHER_DEFAULT, source: 'window:42', sourceTitle: 'Editor' };
    const state = launcherFromRequest(before, {
      microphone: true,
      countdownSeconds: 5,
      microphoneDeviceId: 'mic-1',
      cameraDeviceId: 'cam-1',
      teleprompterArmed: true,
    });
    expect(state).toMatchObject({
      microphone: true, countdownSeconds: 5, microphoneDeviceId: 'mic-1', cameraDeviceId: 'cam-1',
      source: 'window:42', sourceTitle: 'Editor', teleprompterArmed: true, teleprompterVisible: true,
    });
    expect(launcherFromRequest(state, { teleprompterArmed: true, teleprompterVisible: false }).teleprompterVisible).toBe(false);
  });

  it.each([
    [4, 3],
    ['10', 10],
    [0, 0],
    ['x', 3],
    [null, 3],
  ])('countdown %o over 3 gives %d', (value, expected) => expect(countdownOf(value, 3)).toBe(expected));

  it('ignores a payload that is not a record', () => {
    expect(launcherFromRequest(LAUNCHER_DEFAULT, 'open')).toBe(LAUNCHER_DEFAULT);
  });
});

describe('menu choices', () => {
  it.each([
    [{ menu: 'countdown', value: 'abc' }, { countdownSeconds: 0 }],
    [{ menu: 'countdown', value: '10' }, { countdownSeconds: 10 }],
    [{ menu: 'source', value: 'screen:1', label: 'Display 2' }, { source: 'screen:1', sourceTitle: 'Display 2' }],
    [{ menu: 'source', value: 'area' }, { source: 'area', sourceTitle: 'Area' }],
    [{ menu: 'microphone', value: 'usb' }, { microphone: true, microphoneDeviceId: 'usb' }],
    [{ menu: 'camera', value: 'cam-2' }, { cameraDeviceId: 'cam-2' }],
  ])('%o', (choice, expected) => expect(applyMenuSelection(LAUNCHER_DEFAULT, choice)).toMatchObject(expected));

  it('starts with exactly the five arguments of the command', () => {
    const state = applyMenuSelection({ ...LAUNCHER_DEFAULT, microphone: true }, { menu: 'source', value: 'window:7', label: 'Notes' });
    expect(startArguments(state)).toEqual({
      source: 'window:7', microphone: true, countdownSeconds: 3, microphoneDeviceId: '', cameraDeviceId: '',
    });
  });
});

describe('capture targets', () => {
  it('keeps well-formed targets in their order, thumbnails only when present', () => {
    const targets = targetsOf([
      { id: 'window:1', kind: 'window', title: 'Notes', subtitle: 'notes', thumbnailDataUrl: 'data:image/png;base64,AA' },
      { id: 'screen:0', kind: 'screen', title: 'Display 1', subtitle: '1920 × 1080', thumbnailDataUrl: '' },
      { id: 3, kind: 'window', title: 'bad id' },
      { id: 'x', kind: 'tab', title: 'bad kind' },
      null,
    ]);
    expect(targets.map((t) => t.id)).toEqual(['window:1', 'screen:0']);
    expect(targets[0].thumbnailDataUrl).toBe('data:image/png;base64,AA');
    expect('thumbnailDataUrl' in targets[1]).toBe(false);
    expect(targetsOf({ targets: [] })).toEqual([]);
  });
});

describe('microphone names', () => {
  it('normalises case, diacritics, filler words and punctuation', () => {
    expect(normaliseDeviceName('Default - Micro (Réaltek) ')).toBe('micro realtek');
    expect(normaliseDeviceName('Микрофон (по умолчанию)')).toBe('микрофон');
  });

  it.each([
    ['Default - USB Audio (Blue Yeti)', ['Built-in Audio', 'USB Audio (Blue Yeti)'], 1],
    ['Blue Yeti', ['Built-in Audio', 'USB Audio Blue Yeti Stereo'], 1],
    ['Yeti', ['Built-in Audio', 'Blue Yeti'], null],
    ['Rode NT USB Microphone', ['Webcam C920', 'Microphone NT USB Rode Stereo Pro'], 1],
    ['Studio Mic', ['Webcam C920'], null],
  ])('%s among %o is %o', (name, labels, index) => expect(matchMicrophone(name, labels)).toBe(index));
});

describe('level meter', () => {
  const sine = (amplitude: number) => Float32Array.from({ length: 1024 }, (_, i) => amplitude * Math.sin(i / 5));
  const run = (samples: Float32Array, frames: number) => {
    let meter: Meter = METER_START;
    let state = '';
    for (let i = 0; i < frames; i += 1) {
      const next = meterStep(meter, samples, i * 16);
      meter = next.meter;
      state = next.state;
    }
    return { meter, state };
  };

  it('silence is no signal, a full-scale sine too loud, a moderate one active', () => {
    expect(run(new Float32Array(1024), 30).state).toBe('silent');
    expect(run(sine(1), 30).state).toBe('clipping');
    expect(run(sine(0.1), 60).state).toBe('active');
  });

  it('rises fast and falls slowly, with the frame gap capped at 100 ms', () => {
    const up = meterStep({ shown: 0, clipUntil: 0, lastAt: 0 }, sine(0.5), 55).meter.shown;
    const down = meterStep({ shown: 1, clipUntil: 0, lastAt: 0 }, new Float32Array(1024), 55).meter.shown;
    expect(up).toBeGreaterThan(0.5);
    expect(1 - down).toBeLessThan(0.2);
    const capped = meterStep({ shown: 0, clipUntil: 0, lastAt: 0 }, sine(0.5), 5000).meter.shown;
    const hundred = meterStep({ shown: 0, clipUntil: 0, lastAt: 0 }, sine(0.5), 100).meter.shown;
    expect(capped).toBeCloseTo(hundred, 10);
  });

  it('a clip stays marked for 320 ms', () => {
    const clipped = meterStep(METER_START, sine(1), 1000).meter;
    expect(meterStep(clipped, new Float32Array(1024), 1319).state).toBe('clipping');
    expect(meterStep(clipped, new Float32Array(1024), 1321).state).not.toBe('clipping');
  });
});
