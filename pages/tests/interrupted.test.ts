import { describe, expect, it } from 'vitest';
import { camerasOf, fileName, videosOf } from '../src/settings/interrupted';

describe('the interrupted recordings offered at start', () => {
  it('reads the video folder list and drops entries without a path', () => {
    expect(videosOf([
      { path: '/v/Recording.partial.mp4', sizeBytes: 2048, modifiedUnixMs: 1700000000000 },
      { path: '', sizeBytes: 1, modifiedUnixMs: 1 },
      { sizeBytes: 1 },
      { path: '/v/b.partial.mp4', sizeBytes: -4, modifiedUnixMs: 'x' },
      'junk',
    ])).toEqual([
      { path: '/v/Recording.partial.mp4', sizeBytes: 2048, modifiedUnixMs: 1700000000000 },
      { path: '/v/b.partial.mp4', sizeBytes: 0, modifiedUnixMs: 0 },
    ]);
    expect(videosOf(null)).toEqual([]);
  });

  it('reads the webcam spool list by id and bytes', () => {
    expect(camerasOf([{ id: 'webcam-1-2-3.webm.partial', bytes: 10 }, { id: 7 }, { bytes: 3 }]))
      .toEqual([{ id: 'webcam-1-2-3.webm.partial', bytes: 10 }]);
  });

  it.each([
    ['/home/u/Videos/Vexlo/Recording 1.partial.mp4', 'Recording 1.partial.mp4'],
    ['plain.partial.mp4', 'plain.partial.mp4'],
  ])('names %s by its file name', (path, name) => expect(fileName(path)).toBe(name));
});
