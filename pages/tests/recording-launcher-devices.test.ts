import { describe, expect, it } from 'vitest';
import {
  LAUNCHER_DEFAULT, audioDevicesOf, launcherFromSettings, pickMicrophone,
} from '../src/recording-overlay/launcher';
import { text } from '../src/shared/recording-texts';

describe('the launcher takes its devices from the settings', () => {
  it.each([
    [{ video: { microphoneDeviceId: 'alsa_input.usb', cameraDeviceId: '/dev/video2' } }, 'alsa_input.usb', '/dev/video2'],
    [{ video: { microphoneDeviceId: 7 } }, '', ''],
    [{}, '', ''],
    [null, '', ''],
  ])('%o', (settings, microphone, camera) => {
    const state = launcherFromSettings(LAUNCHER_DEFAULT, settings);
    expect(state.microphoneDeviceId).toBe(microphone);
    expect(state.cameraDeviceId).toBe(camera);
  });
});

describe('the meter opens the chosen microphone by its native name', () => {
  const native = audioDevicesOf([
    { id: 'alsa_input.usb', name: 'USB Audio Mic', isDefault: false },
    { id: 'builtin', name: 'Built-in Audio Analog Stereo', isDefault: true },
    { name: 'no id' },
  ]);
  const labels = ['Default - Built-in Audio Analog Stereo', 'USB Audio Mic (0d8c:0014)'];

  it('reads the native list', () => expect(native.map((d) => d.id)).toEqual(['alsa_input.usb', 'builtin']));
  it.each([
    ['', { kind: 'default' }],
    ['builtin', { kind: 'browser', index: 0, name: 'Built-in Audio Analog Stereo' }],
    ['alsa_input.usb', { kind: 'browser', index: 1, name: 'USB Audio Mic' }],
    ['unplugged', { kind: 'unavailable' }],
  ])('%s', (id, pick) => expect(pickMicrophone(id, native, labels)).toEqual(pick));
  it('names a device the browser does not show as unmatched', () =>
    expect(pickMicrophone('alsa_input.usb', native, ['Monitor of HDMI'])).toEqual({ kind: 'unmatched', name: 'USB Audio Mic' }));
  it('says why in the interface language', () => {
    expect(text('micUnavailable', 'en')).toBe('The selected microphone is unavailable');
    expect(text('micUnmatched', 'en')).toBe('The selected microphone could not be matched for level preview');
  });
});
