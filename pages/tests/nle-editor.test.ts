import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { isEditorAddress, parseAddress, projectAddress } from '../src/nle/address';
import {
  addAsset, appendAsset, blankDocument, findClip, frameToUs, moveClip,
  rippleDeleteRange, sequenceEnd, sequenceTracks, setClipFields, snap, snapPoints, splitAt, trimClip, usToFrame,
  type NleDocument,
} from '../src/nle/document/document';
import { deleteClips } from '../src/nle/timeline/ripple';
import { journalCovers, patchesBetween } from '../src/nle/document/document-patches';
import { actionForKey, advance, keyEffect, MAX_ZOOM, shuttle, typedIntoField, type EditorView } from '../src/nle/keys/keys';
import { FrameCache, layerCorners, type EvaluatedLayer } from '../src/nle/preview/preview';
import { EditError, EditSession, CHECKPOINT_EVERY } from '../src/nle/document/session';
import { pageLanguage, TEXTS } from '../src/nle/texts';
import { probe, seeded } from './nle-fixtures';

// A montage holding one 10 s recording with its linked sound.
function withRecording(): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe(), random);
  return appendAsset(added.doc, added.assetId, random);
}

function clipsOf(doc: NleDocument, kind: string) {
  return sequenceTracks(doc).find((t) => t.kind === kind)!.clips;
}

describe('editor document edits', () => {
  it('puts a recording with sound on the video and audio tracks as a linked pair', () => {
    const doc = withRecording();
    const [v] = clipsOf(doc, 'video');
    const [a] = clipsOf(doc, 'audio');
    expect(v.durationUs).toBe(10_000_000);
    expect(v.linkedGroupId).toBeTruthy();
    expect(a.linkedGroupId).toBe(v.linkedGroupId);
    expect(sequenceEnd(doc)).toBe(10_000_000);
    expect(doc.sequences[doc.activeSequenceId].durationUs).toBe(10_000_000);
    const asset = doc.assets[v.assetId];
    expect(asset.location).toEqual({ ownership: 'external', path: '/media/rec one.mp4' });
    expect(asset.name).toBe('rec one');
  });

  it('splits linked clips at the playhead with source times that continue', () => {
    const doc = splitAt(withRecording(), 3_000_000, undefined, seeded(7));
    for (const kind of ['video', 'audio']) {
      const [first, second] = clipsOf(doc, kind);
      expect(first.durationUs).toBe(3_000_000);
      expect(second.timelineStartUs).toBe(3_000_000);
      expect(second.sourceStartUs).toBe(3_000_000);
      expect(second.sourceDurationUs).toBe(7_000_000);
    }
    expect(clipsOf(doc, 'video')[1].linkedGroupId).toBe(clipsOf(doc, 'audio')[1].linkedGroupId);
    expect(clipsOf(doc, 'video')[1].linkedGroupId).not.toBe(clipsOf(doc, 'video')[0].linkedGroupId);
    // At an edge nothing is cut.
    expect(splitAt(doc, 3_000_000)).toBe(doc);
  });

  it('takes an in/out range out of every track and closes the gap', () => {
    const doc = rippleDeleteRange(withRecording(), 2_000_000, 4_000_000, seeded(3));
    expect(sequenceEnd(doc)).toBe(8_000_000);
    const video = clipsOf(doc, 'video');
    expect(video.map((c) => [c.timelineStartUs, c.durationUs, c.sourceStartUs])).toEqual([
      [0, 2_000_000, 0],
      [2_000_000, 6_000_000, 4_000_000],
    ]);
    // Source frame 5 s now plays at 3 s of the timeline.
    const at3 = video.find((c) => c.timelineStartUs <= 3_000_000 && 3_000_000 < c.timelineStartUs + c.durationUs)!;
    expect(at3.sourceStartUs + (3_000_000 - at3.timelineStartUs)).toBe(5_000_000);
  });

  it('moves and trims linked clips together and refuses what would overlap or leave the media', () => {
    const base = splitAt(withRecording(), 5_000_000, undefined, seeded(9));
    const [first, second] = clipsOf(base, 'video');
    expect(moveClip(base, second.id, 4_000_000)).toBe(base); // would cover the first
    const gap = deleteClips(base, [first.id]);
    expect(clipsOf(gap, 'audio')).toHaveLength(1);
    const moved = moveClip(gap, second.id, 1_000_000);
    expect(clipsOf(moved, 'video')[0].timelineStartUs).toBe(1_000_000);
    expect(clipsOf(moved, 'audio')[0].timelineStartUs).toBe(1_000_000);
    const trimmed = trimClip(moved, second.id, 'start', 2_000_000);
    const v = clipsOf(trimmed, 'video')[0];
    expect([v.timelineStartUs, v.durationUs, v.sourceStartUs, v.sourceDurationUs]).toEqual([2_000_000, 4_000_000, 6_000_000, 4_000_000]);
    expect(trimClip(trimmed, second.id, 'end', 7_000_000)).toBe(trimmed); // past the source's end
    const shorter = trimClip(trimmed, second.id, 'end', 5_000_000);
    expect(clipsOf(shorter, 'audio')[0].durationUs).toBe(3_000_000);
    expect(sequenceEnd(shorter)).toBe(5_000_000);
  });

  it('keeps keyframes with the part of a split clip they belong to', () => {
    const doc = withRecording();
    const id = clipsOf(doc, 'video')[0].id;
    const keyed = setClipFields(doc, id, {
      effects: [{ id: 'fx', kind: 'zoom', enabled: true, parameters: {}, keyframes: [{ property: 'amount', keyframes: [
        { timeUs: 1_000_000, value: 1, interpolation: 'linear' },
        { timeUs: 6_000_000, value: 2, interpolation: 'linear' },
      ] }] }],
    });
    const split = splitAt(keyed, 4_000_000, undefined, seeded(2));
    const [a, b] = clipsOf(split, 'video');
    const times = (c: typeof a) => (c.effects as any)[0].keyframes[0].keyframes.map((k: any) => k.timeUs);
    // Each half also ends or starts with a key at the cut, so the value the
    // property had there stays with both.
    expect(times(a)).toEqual([1_000_000, 4_000_000]);
    expect(times(b)).toEqual([0, 2_000_000]);
  });

  it('snaps to the nearest edit point within the threshold only', () => {
    const doc = splitAt(withRecording(), 4_000_000, undefined, seeded(4));
    const points = snapPoints(doc, new Set(), 2_500_000);
    expect(points).toEqual([0, 2_500_000, 4_000_000, 10_000_000]);
    expect(snap(4_100_000, points, 200_000)).toBe(4_000_000);
    expect(snap(4_300_000, points, 200_000)).toBe(4_300_000);
    expect(snap(2_450_000, points, 200_000)).toBe(2_500_000);
  });

  it('counts frames so that thirty steps at 30 fps reach one second', () => {
    const rate = { numerator: 30, denominator: 1 };
    let us = 0;
    for (let i = 0; i < 30; i++) us = frameToUs(usToFrame(us, rate) + 1, rate);
    expect(usToFrame(us, rate)).toBe(30);
    expect(us).toBe(1_000_000);
    const ntsc = { numerator: 30000, denominator: 1001 };
    for (const f of [0, 1, 29, 30, 1799]) expect(usToFrame(frameToUs(f, ntsc), ntsc)).toBe(f);
  });

  it('gives the journal whole changed entries and removed ones without content', () => {
    const doc = withRecording();
    const next = deleteClips(doc, [clipsOf(doc, 'video')[0].id]);
    const patches = patchesBetween(doc, next);
    expect(patches.map((p) => [p.kind, p.id])).toEqual([
      ['sequence', 'sequence-1'],
      ['track', 'audio-track-1'],
      ['track', 'video-track-1'],
    ]);
    const without = { ...next, assets: {} };
    expect(patchesBetween(next, without).filter((p) => p.kind === 'asset').every((p) => !('after' in p))).toBe(true);
    expect(journalCovers(doc, next)).toBe(true);
    expect(journalCovers(doc, { ...next, name: 'Other' })).toBe(false);
  });
});

// The native side as the session sees it: each call recorded, failures on demand.
function fakeNative(fail: (command: string) => boolean = () => false) {
  const calls: { command: string; args: any }[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if (fail(command)) throw 'NLE_TEST_REFUSED';
    if (command === 'nle_update_mount') return '7';
    if (command === 'nle_list_private_recovery')
      return [{ documentId: 'other', projectPath: '/x.vexlo' }, { documentId: (args as any).id ?? mountedId, projectPath: '/rec/a.vexlo' }];
    return null;
  };
  let mountedId = '';
  return { calls, invoke, setId: (id: string) => (mountedId = id) };
}

describe('editing session', () => {
  it('mounts a blank montage into its private recovery package and journals each edit', async () => {
    const native = fakeNative();
    const doc = withRecording();
    native.setId(doc.id);
    const session = await EditSession.mount(fakeInvoke(native.invoke), doc, null);
    expect(session.projectPath).toBe('/rec/a.vexlo');
    expect(session.ownerId).toBe('7');
    expect(native.calls[0]).toMatchObject({ command: 'nle_update_mount', args: { projectPath: null, generation: 0, committed: true } });
    const result = await session.edit({ scope: 'timeline', apply: (d) => splitAt(d, 2_000_000) });
    expect(result).toEqual({ revision: 1, changed: true });
    const [changed, journal] = native.calls.slice(2);
    expect(changed).toMatchObject({ command: 'nle_update_changed', args: { ownerId: '7', generation: 1, committed: true } });
    expect(changed.args.document.revision).toBe(1);
    expect(journal).toMatchObject({ command: 'nle_append_recovery_journal', args: { projectPath: '/rec/a.vexlo', revision: 1 } });
    expect(journal.args.patches.length).toBeGreaterThan(0);
  });

  it('makes undo and redo new revisions of their own and repeats nothing for a known operation id', async () => {
    const native = fakeNative();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    const original = JSON.stringify(session.doc.tracks);
    await session.edit({ scope: 't', operationId: 'op-1', apply: (d) => splitAt(d, 2_000_000) });
    const again = await session.edit({ scope: 't', operationId: 'op-1', apply: (d) => splitAt(d, 3_000_000) });
    expect(again.revision).toBe(1);
    await session.undo();
    expect(session.revision).toBe(2);
    expect(JSON.stringify(session.doc.tracks)).toBe(original);
    await session.redo();
    expect(session.revision).toBe(3);
    expect(clipsOf(session.doc, 'video')).toHaveLength(2);
    expect(session.canRedo()).toBe(false);
    const journals = native.calls.filter((c) => c.command === 'nle_append_recovery_journal').map((c) => c.args.revision);
    expect(journals).toEqual([1, 2, 3]);
  });

  it('refuses an edit made against another revision and keeps a refused change out', async () => {
    const native = fakeNative((c) => c === 'nle_update_changed');
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    await expect(session.edit({ scope: 't', expectedRevision: 4, apply: (d) => d })).rejects.toMatchObject({ code: 'STALE_REVISION' });
    await expect(session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) })).rejects.toBeInstanceOf(EditError);
    expect(session.revision).toBe(0);
    expect(session.canUndo()).toBe(false);
  });

  it('writes a checkpoint when a journal line fails and flags the loss only when that fails too', async () => {
    let journalDown = true;
    let checkpointDown = false;
    const native = fakeNative((c) => (c === 'nle_append_recovery_journal' && journalDown) || (c === 'nle_checkpoint_project' && checkpointDown));
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
    expect(native.calls.at(-1)!.command).toBe('nle_checkpoint_project');
    expect(session.journalFailed).toBe(false);
    checkpointDown = true;
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 2_000_000) });
    expect(session.journalFailed).toBe(true);
    journalDown = false;
    checkpointDown = false;
    // After a loss the next edit writes the whole document, not a line.
    await session.edit({ scope: 't', apply: (d) => splitAt(d, 3_000_000) });
    expect(native.calls.at(-1)!.command).toBe('nle_checkpoint_project');
    expect(session.journalFailed).toBe(false);
  });

  it('checkpoints after a run of journal lines and waits for every queued edit when asked', async () => {
    const native = fakeNative();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    for (let i = 1; i <= CHECKPOINT_EVERY + 1; i++) void session.edit({ scope: 't', apply: (d) => setClipFields(d, clipsOf(d, 'video')[0].id, { opacity: i / 100 }) });
    await session.idle();
    expect(session.revision).toBe(CHECKPOINT_EVERY + 1);
    expect(native.calls.filter((c) => c.command === 'nle_checkpoint_project')).toHaveLength(1);
  });

  it('saves into the package after every queued edit and folds the journal into a checkpoint', async () => {
    const native = fakeNative();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    void session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
    await session.save();
    const [save, checkpoint] = native.calls.slice(-2);
    expect(save).toMatchObject({ command: 'nle_save_project', args: { projectPath: '/p.vexlo', document: { revision: 1 } } });
    expect(checkpoint).toMatchObject({ command: 'nle_checkpoint_project', args: { projectPath: '/p.vexlo', document: { revision: 1 } } });
    // A refused save is the caller's to show, and folds nothing.
    const refused = fakeNative((c) => c === 'nle_save_project');
    const other = await EditSession.mount(fakeInvoke(refused.invoke), withRecording(), '/p.vexlo');
    await expect(other.save()).rejects.toBe('NLE_TEST_REFUSED');
    expect(refused.calls.map((c) => c.command)).not.toContain('nle_checkpoint_project');
  });

  it('saves at the update preparation only at the revision asked for', async () => {
    const native = fakeNative();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    await expect(session.prepare('9', 0)).resolves.toEqual({ savedRevision: 0 });
    expect(native.calls.at(-1)).toMatchObject({ command: 'nle_update_prepare', args: { ownerId: '7', operationId: '9', generation: 0 } });
    await expect(session.prepare('9', 3)).rejects.toMatchObject({ code: 'STALE_REVISION' });
  });
});

describe('editor keys', () => {
  const press = (key: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; code: string }> = {}) =>
    actionForKey({ key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });

  it('maps the editor keys', () => {
    const table: [string, Partial<{ ctrlKey: boolean; shiftKey: boolean; code: string }>, string | null][] = [
      [' ', {}, 'playPause'],
      ['j', {}, 'shuttleBack'],
      ['k', {}, 'shuttleStop'],
      ['l', {}, 'shuttleForward'],
      ['i', {}, 'markIn'],
      ['o', {}, 'markOut'],
      ['s', {}, 'split'],
      ['ы', { code: 'KeyS' }, 'split'],
      ['Delete', {}, 'delete'],
      ['Backspace', {}, 'delete'],
      ['z', { ctrlKey: true }, 'undo'],
      ['y', { ctrlKey: true }, 'redo'],
      ['Z', { ctrlKey: true, shiftKey: true }, 'redo'],
      ['s', { ctrlKey: true }, 'save'],
      ['ArrowLeft', {}, 'frameBack'],
      ['ArrowRight', {}, 'frameForward'],
      ['Home', {}, 'home'],
      ['End', {}, 'end'],
      ['+', {}, 'zoomIn'],
      ['=', {}, 'zoomIn'],
      ['-', {}, 'zoomOut'],
      ['q', {}, null],
    ];
    for (const [key, mods, action] of table) expect([key, press(key, mods)]).toEqual([key, action]);
  });

  // Each key of the editor, pressed on a montage of one 10 s recording at
  // 30 fps, from the view given: the view after it and the montage's video
  // clips as (start, duration, source start) once its edit is made, or the
  // step of history it asks for.
  it('does what each key says to the view and the montage', () => {
    const doc = withRecording();
    const videoId = clipsOf(doc, 'video')[0].id;
    const still: EditorView = { playheadUs: 0, inUs: null, outUs: null, rate: 0, zoom: 80, selected: null };
    const at = (playheadUs: number, more: Partial<EditorView> = {}): EditorView => ({ ...still, playheadUs, ...more });
    const whole = [[0, 10_000_000, 0]];
    type Mods = Partial<{ ctrlKey: boolean; shiftKey: boolean; code: string }>;
    type Want = { view: Partial<EditorView>; clips?: number[][]; history?: 'undo' | 'redo' | 'save' };
    const table: [string, string, Mods, EditorView, Want][] = [
      ['Space plays', ' ', {}, at(0), { view: { rate: 1 } }],
      ['Space pauses', ' ', {}, at(0, { rate: 4 }), { view: { rate: 0 } }],
      ['L plays forward', 'l', {}, at(0), { view: { rate: 1 } }],
      ['L again runs faster', 'l', {}, at(0, { rate: 2 }), { view: { rate: 4 } }],
      ['K stops', 'k', {}, at(3_000_000, { rate: 2 }), { view: { rate: 0, playheadUs: 3_000_000 } }],
      ['J runs backwards', 'j', {}, at(3_000_000), { view: { rate: -1 } }],
      ['J turns a forward shuttle round', 'j', {}, at(3_000_000, { rate: 8 }), { view: { rate: -1 } }],
      ['I marks the in point', 'i', {}, at(2_000_000), { view: { inUs: 2_000_000 }, clips: whole }],
      ['O marks the out point', 'o', {}, at(4_000_000, { inUs: 2_000_000 }), { view: { inUs: 2_000_000, outUs: 4_000_000 } }],
      ['S splits at the playhead', 's', {}, at(1_000_000), { view: {}, clips: [[0, 1_000_000, 0], [1_000_000, 9_000_000, 1_000_000]] }],
      ['S splits only the selected clip', 's', {}, at(1_000_000, { selected: videoId }), { view: {}, clips: [[0, 1_000_000, 0], [1_000_000, 9_000_000, 1_000_000]] }],
      ['Delete takes the marked range out', 'Delete', {}, at(6_000_000, { inUs: 2_000_000, outUs: 4_000_000 }),
        { view: { inUs: null, outUs: null, playheadUs: 2_000_000 }, clips: [[0, 2_000_000, 0], [2_000_000, 6_000_000, 4_000_000]] }],
      ['Backspace takes a range marked backwards out', 'Backspace', {}, at(0, { inUs: 4_000_000, outUs: 2_000_000 }),
        { view: { inUs: null, outUs: null, playheadUs: 2_000_000 }, clips: [[0, 2_000_000, 0], [2_000_000, 6_000_000, 4_000_000]] }],
      ['Delete takes the selected clip out', 'Delete', {}, at(0, { selected: videoId }), { view: { selected: null }, clips: [] }],
      ['Delete with nothing marked changes nothing', 'Delete', {}, at(5_000_000), { view: {}, clips: whole }],
      ['Ctrl+Z undoes', 'z', { ctrlKey: true }, at(0), { view: {}, history: 'undo' }],
      ['Ctrl+Y redoes', 'y', { ctrlKey: true }, at(0), { view: {}, history: 'redo' }],
      ['Ctrl+Shift+Z redoes', 'Z', { ctrlKey: true, shiftKey: true }, at(0), { view: {}, history: 'redo' }],
      ['Ctrl+S saves', 's', { ctrlKey: true }, at(0), { view: {}, history: 'save' }],
      ['→ steps one frame on', 'ArrowRight', {}, at(1_000_000), { view: { playheadUs: 1_033_333 } }],
      ['← steps one frame back', 'ArrowLeft', {}, at(1_000_000), { view: { playheadUs: 966_666 } }],
      ['← stops at the start', 'ArrowLeft', {}, at(0), { view: { playheadUs: 0 } }],
      ['Home goes to the start', 'Home', {}, at(7_000_000), { view: { playheadUs: 0 } }],
      ['End goes to the end', 'End', {}, at(1_000_000), { view: { playheadUs: 10_000_000 } }],
      ['+ zooms in', '+', {}, at(0), { view: { zoom: 120 } }],
      ['= zooms in', '=', {}, at(0), { view: { zoom: 120 } }],
      ['− zooms out', '-', {}, at(0, { zoom: 120 }), { view: { zoom: 80 } }],
      ['+ stops at the closest zoom', '+', {}, at(0, { zoom: MAX_ZOOM }), { view: { zoom: MAX_ZOOM } }],
    ];
    for (const [name, key, mods, view, want] of table) {
      const action = actionForKey({ key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
      expect([name, action === null]).toEqual([name, false]);
      const effect = keyEffect(action!, view, doc);
      expect([name, effect.view]).toEqual([name, { ...view, ...want.view }]);
      const edited = effect.edit ? effect.edit(doc) : doc;
      const spans = clipsOf(edited, 'video').map((c) => [c.timelineStartUs, c.durationUs, c.sourceStartUs]);
      if (want.clips) expect([name, spans]).toEqual([name, want.clips]);
      else expect([name, edited]).toEqual([name, doc]);
      expect([name, effect.history]).toEqual([name, want.history]);
    }
  });

  it('runs the shuttle forward and backward and stops it at either end of the montage', () => {
    const cases: [number, number, number, { playheadUs: number; rate: number }][] = [
      // playhead, rate, ms elapsed → where it is and how fast it runs on
      [0, 1, 1000, { playheadUs: 1_000_000, rate: 1 }],
      [1_000_000, 4, 500, { playheadUs: 3_000_000, rate: 4 }],
      [5_000_000, -1, 1000, { playheadUs: 4_000_000, rate: -1 }],
      [5_000_000, -8, 250, { playheadUs: 3_000_000, rate: -8 }],
      [9_500_000, 2, 1000, { playheadUs: 10_000_000, rate: 0 }],
      [500_000, -1, 1000, { playheadUs: 0, rate: 0 }],
      [3_000_000, 0, 1000, { playheadUs: 3_000_000, rate: 0 }],
      // a first frame no later than the press: playing from the start goes on
      [0, 1, 0, { playheadUs: 0, rate: 1 }],
      [10_000_000, -2, 0, { playheadUs: 10_000_000, rate: -2 }],
      [10_000_000, 1, 0, { playheadUs: 10_000_000, rate: 0 }],
    ];
    for (const [playheadUs, rate, ms, want] of cases) expect([playheadUs, rate, ms, advance(playheadUs, rate, ms, 10_000_000)]).toEqual([playheadUs, rate, ms, want]);
  });

  it('steps the shuttle up, turns it round and stops it', () => {
    expect(shuttle(0, 'shuttleForward')).toBe(1);
    expect(shuttle(1, 'shuttleForward')).toBe(2);
    expect(shuttle(8, 'shuttleForward')).toBe(8);
    expect(shuttle(4, 'shuttleBack')).toBe(-1);
    expect(shuttle(-1, 'shuttleBack')).toBe(-2);
    expect(shuttle(-2, 'shuttleStop')).toBe(0);
  });

  it('leaves keys typed into fields to the fields', () => {
    expect(typedIntoField({ tagName: 'INPUT', type: 'number' })).toBe(true);
    expect(typedIntoField({ tagName: 'INPUT', type: 'checkbox' })).toBe(false);
    expect(typedIntoField({ tagName: 'DIV', isContentEditable: true })).toBe(true);
    expect(typedIntoField({ tagName: 'BUTTON' })).toBe(false);
  });
});

describe('editor page address and language', () => {
  it('reads and builds the addresses the program uses', () => {
    expect(parseAddress('?project=%2Ftmp%2FMy%20Clip%20%C3%BC.vexlo')).toEqual({ project: '/tmp/My Clip ü.vexlo', mode: null });
    expect(projectAddress('/tmp/My Clip ü.vexlo')).toBe('nle.html?project=%2Ftmp%2FMy%20Clip%20%C3%BC.vexlo');
    expect(projectAddress('C:\\Projects\\Clip.vexlo')).toBe('nle.html?project=C%3A%5CProjects%5CClip.vexlo');
    expect(isEditorAddress('nle.html')).toBe(true);
    expect(isEditorAddress('nle.html?mode=reels')).toBe(true);
    expect(isEditorAddress('nle.htmlx')).toBe(false);
    expect(isEditorAddress('index.html')).toBe(false);
    expect(isEditorAddress(3)).toBe(false);
  });

  it('takes the stored language first, then the browser language', () => {
    expect(pageLanguage('uk', 'ru-RU')).toBe('uk');
    expect(pageLanguage(null, 'be-BY')).toBe('ru');
    expect(pageLanguage(null, 'de-DE')).toBe('en');
    expect(pageLanguage('fr', 'uk-UA')).toBe('uk');
  });

  it('has every text in all three languages', () => {
    for (const [key, value] of Object.entries(TEXTS)) for (const lang of ['ru', 'uk', 'en'] as const) expect([key, value[lang].length > 0]).toEqual([key, true]);
  });
});

describe('preview layout', () => {
  it('asks the native evaluation once per revision and time', async () => {
    let asked = 0;
    const frames = new FrameCache(async () => {
      asked++;
      return { sequenceId: 's', timeUs: 0, width: 1920, height: 1080, background: '#000000', layers: [] };
    }, 2);
    const doc = withRecording();
    await frames.frame(doc, 0);
    await frames.frame(doc, 0);
    expect(asked).toBe(1);
    await frames.frame({ ...doc, revision: 1 }, 0);
    await frames.frame(doc, 33_333);
    expect(asked).toBe(3);
    expect(frames.size).toBe(2);
  });

  it('places a fitted layer on the whole frame', () => {
    const layer = { matrix: [0.5, 0, 0, 0, 0.5, 0, 0, 0, 1] } as unknown as EvaluatedLayer;
    expect(layerCorners(layer, 3840, 2160, 1920, 1080)).toEqual([[0, 0], [1920, 0], [1920, 1080], [0, 1080]]);
  });
});

describe('clip lookup', () => {
  it('finds a clip with its track', () => {
    const doc = withRecording();
    const id = clipsOf(doc, 'audio')[0].id;
    expect(findClip(doc, id)!.track.kind).toBe('audio');
  });
});

describe('export request', () => {
  it('keeps the montage shape at a smaller height and asks for a GIF at its own rate', async () => {
    const { exportRequest, outputSize, suggestedName, fraction } = await import('../src/nle/export/export');
    const doc = withRecording();
    expect(outputSize(doc, { height: 0, format: 'mp4' })).toEqual({ width: 1920, height: 1080, fps: 30 });
    expect(outputSize(doc, { height: 720, format: 'mp4' })).toEqual({ width: 1280, height: 720, fps: 30 });
    expect(outputSize(doc, { height: 2160, format: 'gif' })).toEqual({ width: 1920, height: 1080, fps: 15 });
    const request = exportRequest(doc, { format: 'mp4', quality: 'balanced', height: 0, outputPath: '/out/a.mp4' });
    expect(request).toMatchObject({ sequenceId: doc.activeSequenceId, outputPath: '/out/a.mp4', pipeline: 'compatible', quality: 'balanced', outputFps: 30 });
    expect(request.document).toBe(doc);
    expect(suggestedName({ ...doc, name: 'a/b:c' })).toBe('a_b_c');
    expect(suggestedName({ ...doc, name: '  ' })).toBe('Vexlo export');
    expect(fraction({ jobId: 'j', kind: 'export', phase: 'encoding', completed: 30, total: 120 })).toBe(0.25);
  });

  it('asks for the GPU compositor by default where it can, and Compatible where it cannot', async () => {
    const { requestedPipeline } = await import('../src/nle/export/export');
    const cases: [Parameters<typeof requestedPipeline>[0], string][] = [
      [{ format: 'mp4', route: 'auto', hardware: true }, 'vaderaziz'],
      [{ format: 'mp4', route: 'auto', hardware: false }, 'compatible'],
      [{ format: 'gif', route: 'auto', hardware: true }, 'compatible'],
      [{ format: 'mp4', route: 'vaderaziz', hardware: false }, 'vaderaziz'],
      [{ format: 'mp4', route: 'compatible', hardware: true }, 'compatible'],
      [{ format: 'mp4' }, 'compatible'],
    ];
    for (const [choice, pipeline] of cases) expect([choice, requestedPipeline(choice)]).toEqual([choice, pipeline]);
  });

  it('falls back to Compatible on the full-GPU refusal only, with its reasons', async () => {
    const { startExport } = await import('../src/nle/export/export');
    const text =
      'VEXLO_FULL_GPU_UNAVAILABLE: Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. ' +
      'D3D11: D3D11 v1 does not implement transitions; Vulkan: Vulkan v1 exports one clip only Select Compatible to render the exact scene with the CPU compositor.';
    // The route refuses with its record; a GIF's names its one reason.
    const refused = { code: 'NLE_EXPORT', message: text, reasons: [{ code: 'other', text: 'D3D11: D3D11 v1 does not implement transitions' }] };
    const gifText = 'VEXLO_FULL_GPU_UNAVAILABLE: GIF palette quantization and encoding run on the CPU, so GIF is not a full-GPU Vaderaziz export. Select Compatible; eligible scenes may still use GPU composition before the GIF palette pass.';
    const gif = { code: 'NLE_EXPORT', message: gifText, reasons: [{ code: 'other', text: gifText }] };
    const doc = withRecording();
    const choice = { format: 'mp4' as const, quality: 'balanced' as const, height: 0, outputPath: '/out/a.mp4', route: 'auto' as const, hardware: true };
    const sent: Record<string, unknown>[] = [];
    const refusing = async (_command: string, args?: Record<string, unknown>) => {
      const request = args!.request as Record<string, unknown>;
      sent.push(request);
      if (request.pipeline === 'vaderaziz') throw refused;
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible-hardware-encoder' };
    };
    const started = await startExport(refusing, doc, choice);
    expect(sent.map((r) => [r.pipeline, r.hardwarePreference])).toEqual([['vaderaziz', true], ['compatible', true]]);
    expect(started.job.backend).toBe('compatible-hardware-encoder');
    expect([started.refusal, started.refusalText]).toEqual(['other', text]);
    const gifStarted = await startExport(async (_command: string, args?: Record<string, unknown>) => {
      if ((args!.request as Record<string, unknown>).pipeline === 'vaderaziz') throw gif;
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible' };
    }, doc, choice);
    expect([gifStarted.refusal, gifStarted.refusalText]).toEqual(['other', gifText]);
    // The same words in text are no refusal of the route: the export is
    // not sent to Compatible for what a text says.
    const worded: Record<string, unknown>[] = [];
    await expect(startExport(async (_command: string, args?: Record<string, unknown>) => {
      worded.push(args!.request as Record<string, unknown>);
      throw text;
    }, doc, choice)).rejects.toBe(text);
    expect(worded.map((r) => r.pipeline)).toEqual(['vaderaziz']);
    const record = { code: 'NLE_EXPORT', message: text, reasons: [{ code: 'transition', text: 'D3D11: D3D11 v1 does not implement transitions' }] };
    const recording = async (_command: string, args?: Record<string, unknown>) => {
      if ((args!.request as Record<string, unknown>).pipeline === 'vaderaziz') throw record;
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible-hardware-encoder' };
    };
    const named = await startExport(recording, doc, choice);
    expect([named.refusal, named.refusalText]).toEqual(['transition', text]);

    sent.length = 0;
    await expect(startExport(refusing, doc, { ...choice, route: 'vaderaziz' })).rejects.toBe(refused);
    expect(sent).toHaveLength(1);
    const failing = async () => {
      throw 'Not enough space on the export destination: 1 MB available, 273 MB required';
    };
    await expect(startExport(failing, doc, choice)).rejects.toMatch(/^Not enough space/);
  });

  it('reads frames, speed and time left from the job progress', async () => {
    const { progressFigures, clockText } = await import('../src/nle/export/export');
    const running = { jobId: 'j', kind: 'export', phase: 'running', completed: 15_000_000, total: 60_000_000, fps: 45, etaMs: 40_400 };
    expect(progressFigures(running, 30)).toEqual({ percent: 25, framesDone: 450, frames: 1800, fps: 45, speed: 1.5, secondsLeft: 41 });
    expect(progressFigures({ ...running, etaMs: 18446744073709551615, fps: 0 }, 30)).toMatchObject({ fps: 0, speed: 0, secondsLeft: null });
    expect(progressFigures({ ...running, phase: 'completed', completed: 0 }, 30)).toMatchObject({ percent: 100, framesDone: 1800 });
    // A first estimate measures the start, not the pace: none before a
    // twentieth of the job is done ("18:14 left" a second in).
    const cases: [number, number | null][] = [[0, null], [600_000, null], [2_999_999, null], [3_000_000, 41]];
    for (const [completed, left] of cases) expect([completed, progressFigures({ ...running, completed }, 30).secondsLeft]).toEqual([completed, left]);
    expect([clockText(41), clockText(0), clockText(3725)]).toEqual(['0:41', '0:00', '1:02:05']);
  });

  it('tells a missing command from one refused for its arguments', async () => {
    const { hasCommand } = await import('../src/nle/export/export');
    // The bridge refuses a command it has not with its code; the text
    // beside it is never read for that.
    const invoke = async (command: string) => {
      throw command === 'nle_start_export'
        ? { code: 'COMMAND_NOT_FOUND', message: 'Command nle_start_export not found' }
        : `command ${command} missing required key fileName`;
    };
    expect(await hasCommand(fakeInvoke(invoke), 'nle_start_export')).toBe(false);
    expect(await hasCommand(fakeInvoke(invoke), 'nle_choose_export_path')).toBe(true);
    const worded = async () => {
      throw { code: 'NLE_EXPORT', message: 'Command nle_start_export not found' };
    };
    expect(await hasCommand(fakeInvoke(worded), 'nle_start_export')).toBe(true);
  });
});

describe('captions', () => {
  it('plays an imported caption document from the start on a caption track of its own', async () => {
    const { addCaptions, captionClips, cuesOf } = await import('../src/nle/captions/captions');
    const doc = withRecording();
    const adopted = { path: '/p.vexlo/media/owned/captions-1.json', cueCount: 1, durationUs: 3_000_000, fingerprint: probe({ kind: 'caption' }) };
    const next = addCaptions(doc, adopted, seeded(5));
    const caption = sequenceTracks(next).find((t) => t.kind === 'caption')!;
    expect(caption.clips).toHaveLength(1);
    expect(caption.clips[0]).toMatchObject({ timelineStartUs: 0, durationUs: 3_000_000, sourceDurationUs: 3_000_000 });
    expect((caption.clips[0].effects as any)[0]).toMatchObject({ kind: 'caption', enabled: true });
    expect(next.assets[caption.clips[0].assetId]).toMatchObject({ kind: 'caption', location: { ownership: 'owned', path: adopted.path } });
    expect(captionClips(next).map((c) => c.path)).toEqual([adopted.path]);
    expect(sequenceEnd(next)).toBe(10_000_000);
    expect(addCaptions(doc, { ...adopted, durationUs: 0 })).toBe(doc);
    // A range cut takes the captions with it.
    const cut = rippleDeleteRange(next, 2_000_000, 4_000_000, seeded(6));
    expect(captionClips(cut).map((c) => [c.clip.timelineStartUs, c.clip.durationUs])).toEqual([[0, 2_000_000]]);
    expect(cuesOf({ cues: [{ startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' }, { startUs: 1.5, endUs: 2, text: 'x' }, { text: 'y' }] })).toEqual([
      { id: 'caption-0', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' },
    ]);
    expect(cuesOf(null)).toEqual([]);
  });
});

describe('leaving a document', () => {
  it('saves and retires the owner after every queued edit', async () => {
    const native = fakeNative();
    const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
    void session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
    await session.close();
    expect(native.calls.slice(-4).map((c) => c.command)).toEqual([
      'nle_update_changed', 'nle_append_recovery_journal', 'nle_update_save', 'nle_update_retire',
    ]);
    expect(native.calls.at(-2)!.args.generation).toBe(1);
  });
});

describe('navigation away', () => {
  it('asks the user only when both the journal line and the save failed', async () => {
    const { leaveDocument } = await import('../src/nle/document/session');
    const cases: [boolean, boolean, boolean | null][] = [
      // journal down, save down, question asked (null: not asked)
      [false, false, null],
      [true, false, null],
      [false, true, null],
      [true, true, true],
    ];
    for (const [journalDown, saveDown, asked] of cases) {
      const native = fakeNative((c) => (journalDown && (c === 'nle_append_recovery_journal' || c === 'nle_checkpoint_project')) || (saveDown && c === 'nle_update_save'));
      const session = await EditSession.mount(fakeInvoke(native.invoke), withRecording(), '/p.vexlo');
      void session.edit({ scope: 't', apply: (d) => splitAt(d, 1_000_000) });
      let question: boolean | null = null;
      const left = await leaveDocument(session, () => (question = true) && false);
      expect([journalDown, saveDown, question, left]).toEqual([journalDown, saveDown, asked, asked === null]);
    }
  });
});
