import { describe, expect, it } from 'vitest';
import {
  Generations, cameraSections, countdownSections, devicesOf, initialFocus, microphoneSections, moveFocus, requestOf,
  sourceSections, targetsOf,
} from '../src/launcher-menu/model';

const request = (extra: Record<string, unknown> = {}) =>
  requestOf({
    menu: 'source', theme: 'dark', language: 'en', selectedSource: 'area', selectedMicrophone: '',
    selectedCamera: '', countdown: 3, ...extra,
  });

describe('menu request', () => {
  it.each([
    [{ menu: 'camera' }, 'camera'],
    [{ menu: 'countdown' }, 'countdown'],
    [{ menu: 'whatever' }, 'microphone'],
    [{}, 'microphone'],
  ])('%j opens the %s menu', (payload, menu) => {
    expect(requestOf(payload).menu).toBe(menu);
  });

  it('keeps a light theme and Russian for what it does not know', () => {
    expect(requestOf({ theme: 'Dark', language: 'de' })).toMatchObject({ theme: 'light', language: 'ru' });
    expect(requestOf(null)).toMatchObject({ selectedSource: 'area', countdown: 3 });
  });
});

describe('menu sections', () => {
  it('offers the four countdowns with the chosen one selected', () => {
    const [section] = countdownSections(request({ menu: 'countdown', countdown: 5 }));
    expect(section.items.map((i) => [i.value, i.text, i.selected])).toEqual([
      ['0', 'No countdown', false], ['3', '3 sec', false], ['5', '5 sec', true], ['10', '10 sec', false],
    ]);
  });

  it('puts the default microphone first and marks the system default', () => {
    const devices = devicesOf([
      { id: 'a', name: 'USB Mic', isDefault: true }, { id: 'b', name: 'Headset', isDefault: false }, { id: '' }, 7,
    ]);
    const sections = microphoneSections(request({ menu: 'microphone', selectedMicrophone: 'b' }), devices);
    const items = sections.flatMap((s) => s.items);
    expect(items.map((i) => [i.value, i.text, i.note, i.selected])).toEqual([
      ['', 'Default microphone', 'System default', false],
      ['a', 'USB Mic', 'System default', false],
      ['b', 'Headset', 'Available', true],
    ]);
    expect(microphoneSections(request(), [])[1]).toMatchObject({ items: [], empty: 'No other microphones found' });
  });

  it('offers the area, then the windows and the displays with their pictures', () => {
    const targets = targetsOf([
      { id: 'screen:0', kind: 'screen', title: 'Display 1', subtitle: '1920 x 1080', thumbnailDataUrl: 'data:image/png;base64,AA' },
      { id: 'window:7', kind: 'window', title: 'Notes', subtitle: 'notes' },
    ]);
    const sections = sourceSections(request({ selectedSource: 'window:7' }), targets);
    expect(sections.map((s) => s.heading)).toEqual([null, 'Windows', 'Displays']);
    expect(sections[0].items[0]).toMatchObject({ value: 'area', label: 'Area', text: 'Choose area' });
    expect(sections[1].items[0]).toMatchObject({ value: 'window:7', label: 'Notes', selected: true, card: true });
    expect(sections[2].items[0].thumbnail).toBe('data:image/png;base64,AA');
    expect(sourceSections(request(), [])[1].empty).toBe('No sources available');
    expect(sourceSections(request(), null)[1].empty).toBe('Could not load windows and displays');
  });

  it('names a camera without a name by its place', () => {
    const [section] = cameraSections(request({ menu: 'camera' }), [{ id: 'v0', name: '' }, { id: 'v1', name: 'Cam' }]);
    expect(section.items.map((i) => i.label)).toEqual(['Camera 1', 'Cam']);
    expect(cameraSections(request(), [])[0].empty).toBe('No cameras found');
    expect(cameraSections(request(), null)[0].empty).toBe('Camera access is unavailable');
  });
});

describe('menu keyboard and generations', () => {
  it('lands on the selected item and wraps with the arrows', () => {
    expect(initialFocus(countdownSections(request({ countdown: 10 })))).toBe(3);
    expect(initialFocus([{ heading: null, items: [] }])).toBe(-1);
    expect(moveFocus(3, 4, 'ArrowDown')).toBe(0);
    expect(moveFocus(0, 4, 'ArrowUp')).toBe(3);
    expect(moveFocus(2, 4, 'End')).toBe(3);
    expect(moveFocus(2, 4, 'a')).toBeNull();
  });

  it('drops what belongs to an older request', () => {
    const g = new Generations();
    const first = g.next();
    const second = g.next();
    expect(g.current(first)).toBe(false);
    expect(g.current(second)).toBe(true);
  });
});
