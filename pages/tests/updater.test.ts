import { describe, expect, it } from 'vitest';
import type { Json } from '../src/bridge';
import { downloadStatusOf, percentOf, pollDelayMs, preparationStatusOf, updaterView, type PanelRoad } from '../src/settings/updater-model';
import { UpdaterRoad, type RoadState } from '../src/settings/updater-road';
import { headlineText, refusalText, waitingText } from '../src/settings/updater-texts';

const status = (state: string, over: Record<string, Json> = {}): Record<string, Json> => ({
  state, generation: 1, version: null, bytes: null, installationAllowed: false, receivedBytes: 0, totalBytes: null, ...over,
});
const phase = (name: string, over: Record<string, Json> = {}): Record<string, Json> => ({
  phase: name, operationId: name === 'idle' ? null : '7', missingBoundaries: [], installationAvailable: false, ...over,
});
const idleRoad: PanelRoad = { operation: null, handedOver: false };
const view = (d: Json, p: Json = phase('idle'), road: PanelRoad = idleRoad) =>
  updaterView(downloadStatusOf(d), preparationStatusOf(p), road);

describe('what the panel offers in each download state', () => {
  const cases: [state: string, headline: string, primary: string | null, cancel: string | null][] = [
    ['idle', 'idle', 'check', null],
    ['checking', 'checking', null, 'download'],
    ['available', 'available', 'download', null],
    ['downloading', 'downloading', null, 'download'],
    ['ready', 'ready', 'install', null],
    ['pendingInstall', 'pendingInstall', 'check', null],
    ['cancelling', 'cancelling', null, null],
    ['cancelled', 'cancelled', 'check', null],
    ['noUpdate', 'noUpdate', 'check', null],
    ['failed', 'failed', 'check', null],
    ['notConfigured', 'notConfigured', null, null],
    ['recoveryRequired', 'recoveryRequired', null, null],
  ];
  it.each(cases)('%s', (state, headline, primary, cancel) => {
    const v = view(status(state));
    expect([v.headline, v.primary, v.cancel, v.handOver]).toEqual([headline, primary, cancel, false]);
  });

  it('a build without release keys offers nothing, whatever the preparation says', () => {
    const v = view(status('notConfigured', { generation: 0 }), phase('saved', { installationAvailable: true }), { operation: '7', handedOver: false });
    expect(v).toMatchObject({ headline: 'notConfigured', primary: null, cancel: null, waiting: [], handOver: false });
  });

  it('a reply of another shape reads as an unknown state with nothing offered', () => {
    expect(view({ state: 'sleeping' })).toMatchObject({ headline: 'unknown', primary: null, cancel: null });
    expect(downloadStatusOf('idle')).toBeUndefined();
  });
});

describe('the download figures', () => {
  it('shows the bytes received of the total and the whole percent', () => {
    expect(view(status('downloading', { receivedBytes: 1_250_000, totalBytes: 5_000_000 })).progress)
      .toEqual({ received: 1_250_000, total: 5_000_000, percent: 25 });
    expect(view(status('ready', { version: '0.5.105', bytes: 900, receivedBytes: 900, totalBytes: 900 })))
      .toMatchObject({ version: '0.5.105', progress: { received: 900, total: 900, percent: 100 } });
    expect(view(status('checking')).progress).toBeNull();
  });

  it('never rounds up to a percent not yet received, and never passes 100', () => {
    expect(percentOf(999, 1000)).toBe(99);
    expect(percentOf(0, 1000)).toBe(0);
    expect(percentOf(2000, 1000)).toBe(100);
    expect(percentOf(5, 0)).toBeNull();
    expect(percentOf(5, null)).toBeNull();
  });
});

describe('the preparation', () => {
  const ready = status('ready', { version: '0.5.105', bytes: 10, receivedBytes: 10, totalBytes: 10 });

  it('lists each owner it waits for in the status order, by its own words', () => {
    const v = view(ready, phase('preparing', { waitingFor: ['editor_save', 'nle_save', 'sticker_database', 'something_new'] }), { operation: '7', handedOver: false });
    expect(v).toMatchObject({ headline: 'preparing', primary: null, cancel: 'preparation', handOver: false });
    expect(v.waiting).toEqual(['editor_save', 'nle_save', 'sticker_database']);
    expect(v.waiting.map((n) => waitingText(n, 'ru'))).toEqual(['Сохранение документов редактора изображений', 'Сохранение проекта видеоредактора', 'Окно настроек и окна захвата']);
  });

  it('hands over only a saved preparation of its own, once the installation is available', () => {
    const saved = phase('saved', { installationAvailable: true, waitingFor: [] });
    expect(view(ready, saved, { operation: '7', handedOver: false }).handOver).toBe(true);
    expect(view(ready, saved, { operation: '6', handedOver: false }).handOver).toBe(false);
    expect(view(ready, saved, idleRoad).handOver).toBe(false);
    expect(view(ready, phase('saved', { waitingFor: ['sticker_database'] }), { operation: '7', handedOver: false }).handOver).toBe(false);
  });

  it('after its preparation stopped offers the installation again', () => {
    expect(view(ready, phase('aborted'), { operation: '7', handedOver: false })).toMatchObject({ headline: 'stopped', primary: 'install' });
    expect(view(ready, phase('aborted'), idleRoad)).toMatchObject({ headline: 'ready', primary: 'install' });
  });

  it('offers nothing more once handed over', () => {
    expect(view(ready, phase('installing'), { operation: '7', handedOver: true })).toMatchObject({ headline: 'installing', primary: null, cancel: null });
  });

  it('polls briskly while something moves and slowly at rest', () => {
    expect(pollDelayMs(view(status('downloading', { receivedBytes: 1, totalBytes: 2 })))).toBe(500);
    expect(pollDelayMs(view(ready, phase('preparing'), { operation: '7', handedOver: false }))).toBe(500);
    expect(pollDelayMs(view(status('noUpdate')))).toBe(3000);
  });
});

// A refusal of the preparation as the native side sends it: its code and
// text, and the kind of refusal beside them.
const preparationRefusal = (code: string, preparation: Record<string, string>) => ({ code, message: code, preparation });

const FALLBACK_WORDS = 'The update did not start: nothing was installed and your work is kept.';

describe('refusals in the user language, one sentence without their code', () => {
  const cases: [code: string, en: string][] = [
    ['UPDATE_DOWNLOAD_NOT_IDLE', 'A check or download is under way, or the update is already downloaded.'],
    ['UPDATE_PREPARATION_NOT_READY', 'Not everything is saved yet.'],
    ['UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED', 'A window was opened or closed after your work was saved. Nothing was installed and the windows stay as they are.'],
    ['UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED', 'A window was opened or closed after your work was saved. Nothing was installed and the windows stay as they are.'],
    ['UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED', 'A window was opened or closed after your work was saved. Nothing was installed and the windows stay as they are.'],
    ['UPDATE_PREFLIGHT_StaleOwner', 'The preparation ended before the installation: a window was opened or closed, or it was cancelled. Nothing was installed and your work is kept.'],

    ['UPDATE_PREFLIGHT_Nle_HOST_SCOPE_MISMATCH', 'The update did not start: nothing was installed and your work is kept.'],
  ];
  it.each(cases)('%s', (code, en) => {
    expect(refusalText(code, 'en')).toBe(en);
  });
  it('words a changed snapshot of the open owners by its code, whatever step its text names', () => {
    const words = 'Something open changed after your work was saved. Nothing was installed and the change is kept.';
    for (const message of ['All-owner snapshot: Core(StaleOperation)', 'All-owner snapshot changed: Core(StaleOperation)'])
      expect(refusalText({ code: 'UPDATE_EXIT_OWNER_SNAPSHOT_CHANGED', message }, 'en')).toBe(words);
    // Its text alone is never read for the words.
    expect(refusalText('All-owner snapshot: Core(StaleOperation)', 'en')).toBe(FALLBACK_WORDS);
  });
  it('speaks Ukrainian and Russian too', () => {
    const timedOut = preparationRefusal('UPDATE_PREPARATION_Core(Aborted(TimedOut))', { kind: 'aborted', reason: 'timed-out' });
    expect(refusalText(timedOut, 'uk')).toBe('Не всі вікна встигли зберегти роботу вчасно.');
    expect(refusalText(preparationRefusal('UPDATE_PREPARATION_Core(Busy([Export]))', { kind: 'busy' }), 'ru'))
      .toBe('Vexlo занят работой, которая должна завершиться: запись, экспорт или загрузка.');
    expect(refusalText('UPDATE_DOWNLOAD_NOT_READY', 'uk')).toBe('Оновлення ще не завантажено.');
    expect(headlineText('notConfigured', 'ru')).toBe('Обновления в этой сборке не настроены.');
    expect(refusalText('UPDATE_PREFLIGHT_StaleOwner', 'ru')).toBe(
      'Подготовка закончилась до установки: окно открылось или закрылось, либо подготовку отменили. Ничего не установлено, ваша работа сохранена.');
  });
});

describe("the preparation's refusals, worded by the kind named beside the code", () => {
  const BUSY = 'Vexlo is busy with work that must end first: a recording, an export or a download.';
  const STOPPED = 'The preparation for the installation was stopped.';
  const cases: [code: string, preparation: Record<string, string>, en: string][] = [
    ['UPDATE_PREPARATION_Core(Busy([Recording]))', { kind: 'busy' }, BUSY],
    ['UPDATE_PREPARATION_Core(Aborted(TimedOut))', { kind: 'aborted', reason: 'timed-out' }, 'Not every window saved its work in time.'],
    ['UPDATE_PREPARATION_Core(Aborted(RevisionChanged("3")))', { kind: 'aborted', reason: 'revision-changed' }, 'A document changed during the preparation; the change is kept.'],
    ['UPDATE_PREPARATION_Core(Aborted(SaveFailed("42")))', { kind: 'aborted', reason: 'save-failed' }, 'A document could not be saved.'],
    ['UPDATE_PREPARATION_Core(Aborted(MembershipChanged))', { kind: 'aborted', reason: 'membership-changed' }, 'A document was opened or closed during the preparation.'],
    // Reasons and kinds without words of their own say that it stopped.
    ['UPDATE_PREPARATION_Core(Aborted(Cancelled))', { kind: 'aborted', reason: 'cancelled' }, STOPPED],
    ['UPDATE_PREPARATION_Core(Aborted(ParticipantBusy("7", Export)))', { kind: 'aborted', reason: 'participant-busy' }, STOPPED],
    ['UPDATE_PREPARATION_Core(Aborted(HandoffFailed))', { kind: 'aborted', reason: 'handoff-failed' }, STOPPED],
    ['UPDATE_PREPARATION_Core(Aborted(Later))', { kind: 'aborted', reason: 'a-reason-of-a-later-build' }, STOPPED],
    ['UPDATE_PREPARATION_Core(Aborted(TimedOut))', { kind: 'aborted' }, STOPPED],
    ['UPDATE_PREPARATION_StaleOwner', { kind: 'other' }, STOPPED],
    ['UPDATE_PREPARATION_NOTIFY_FAILED', { kind: 'other' }, STOPPED],
    ['UPDATE_PREPARATION_Later', { kind: 'a-kind-of-a-later-build' }, STOPPED],
    // A fixed code keeps its own words whatever kind stands beside it.
    ['UPDATE_PREPARATION_NOT_READY', { kind: 'other' }, 'Not everything is saved yet.'],
    ['UPDATE_PREPARATION_ResourceBusy', { kind: 'other' }, 'Vexlo is finishing work under way (an import, a save or an analysis of media); the installation begins by itself once it ends.'],
  ];
  it.each(cases)('%s %j', (code, preparation, en) => {
    expect(refusalText(preparationRefusal(code, preparation), 'en')).toBe(en);
  });

  it('a change to the code no longer changes the words', () => {
    const timedOut = { kind: 'aborted', reason: 'timed-out' };
    const words = 'Not every window saved its work in time.';
    for (const code of ['UPDATE_PREPARATION_Core(Aborted(TimedOut))', 'UPDATE_PREPARATION_Core(Busy([Capture]))',
      'UPDATE_PREPARATION_Core(Aborted(SaveFailed("1")))', 'UPDATE_PREPARATION_Deadline', 'PREPARATION_TIMED_OUT'])
      expect(refusalText(preparationRefusal(code, timedOut), 'en')).toBe(words);
    expect(refusalText(preparationRefusal('UPDATE_PREPARATION_Core(Aborted(TimedOut))', { kind: 'busy' }), 'en'))
      .toBe(BUSY);
    // The code's words alone are never read for the kind.
    const FALLBACK = 'The update did not start: nothing was installed and your work is kept.';
    for (const code of ['UPDATE_PREPARATION_Core(Busy([Capture]))', 'UPDATE_PREPARATION_Core(Aborted(TimedOut))', 'UPDATE_PREPARATION_StaleOwner'])
      expect(refusalText(code, 'en')).toBe(FALLBACK);
  });
});

// A native side of replies, one per command in turn; every call is kept.
// A Refused reply is the refusal record the native side rejects with.
class Refused {
  constructor(readonly record: Json) {}
}

class Native {
  readonly calls: [string, Record<string, unknown> | undefined][] = [];
  constructor(private readonly replies: Record<string, (Json | Error | Refused)[]>) {}
  invoke = async <T = Json>(command: string, args?: Record<string, unknown>): Promise<T> => {
    this.calls.push([command, args]);
    const queue = this.replies[command];
    if (!queue || queue.length === 0) throw new Error(`no reply for ${command}`);
    const reply = queue.length > 1 ? queue.shift() : queue[0];
    if (reply instanceof Error) throw reply.message;
    if (reply instanceof Refused) throw reply.record;
    return reply as T;
  };
  commands = () => this.calls.map(([c]) => c);
}

describe('the road through the panel', () => {
  const ready = status('ready', { generation: 2, version: '0.5.105', bytes: 10, receivedBytes: 10, totalBytes: 10 });

  it('checks, then begins the preparation, waits, and hands the saved one over', async () => {
    const native = new Native({
      official_update_download_status: [status('idle', { generation: 0 }), status('checking'), ready],
      update_preparation_status: [phase('idle'), phase('idle'), phase('idle'), phase('preparing', { waitingFor: ['editor_save'] }),
        phase('saved', { installationAvailable: true, waitingFor: [] }), phase('installing')],
      official_update_download_check: [1],
      update_preparation_begin: ['7'],
      official_update_install_ready: [null],
    });
    const seen: RoadState[] = [];
    const road = new UpdaterRoad(native.invoke, (s) => seen.push(s));
    expect((await road.refresh()).view.primary).toBe('check');
    expect((await road.press()).view.headline).toBe('checking');
    expect((await road.refresh()).view.primary).toBe('install');
    const waiting = await road.press();
    expect(waiting.view).toMatchObject({ headline: 'preparing', waiting: ['editor_save'], cancel: 'preparation' });
    const handed = await road.refresh();
    expect(handed.view.headline).toBe('installing');
    expect(native.calls.filter(([c]) => c === 'official_update_install_ready')).toEqual([['official_update_install_ready', { operationId: '7' }]]);
    expect(seen.some((s) => s.busy)).toBe(true);
  });

  it('shows a refused hand-over with its code and does not try it again by itself', async () => {
    const native = new Native({
      official_update_download_status: [ready],
      update_preparation_status: [phase('idle'), phase('saved', { installationAvailable: true, waitingFor: [] }), phase('aborted')],
      update_preparation_begin: ['7'],
      official_update_install_ready: [new Error('UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED')],
    });
    const road = new UpdaterRoad(native.invoke, () => {});
    await road.refresh();
    const after = await road.press();
    expect(after.refusal).toEqual({ code: 'UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED', preparation: null });
    expect(after.view).toMatchObject({ headline: 'stopped', primary: 'install' });
    await road.refresh();
    expect(native.commands().filter((c) => c === 'official_update_install_ready')).toHaveLength(1);
  });

  it('an Install refused only by running work begins by itself at a later poll, pressed once', async () => {
    const native = new Native({
      official_update_download_status: [ready],
      update_preparation_status: [phase('idle'), phase('idle'), phase('idle'), phase('idle'), phase('idle'),
        phase('preparing', { operationId: '9', waitingFor: ['nle_save'] })],
      update_preparation_begin: [new Error('UPDATE_PREPARATION_ResourceBusy'), new Error('UPDATE_PREPARATION_ResourceBusy'), '9'],
    });
    const road = new UpdaterRoad(native.invoke, () => {});
    await road.refresh();
    const refused = await road.press();
    expect(refused.refusal?.code).toBe('UPDATE_PREPARATION_ResourceBusy');
    expect(refusalText(refused.refusal, 'en')).toContain('the installation begins by itself once it ends');
    // The refusal's own refresh does not press again at once; each poll does.
    expect(native.commands().filter((c) => c === 'update_preparation_begin')).toHaveLength(1);
    expect((await road.refresh()).refusal?.code).toBe('UPDATE_PREPARATION_ResourceBusy');
    const begun = await road.refresh();
    expect(begun.view).toMatchObject({ headline: 'preparing', cancel: 'preparation' });
    expect(native.commands().filter((c) => c === 'update_preparation_begin')).toHaveLength(3);
    await road.refresh();
    expect(native.commands().filter((c) => c === 'update_preparation_begin')).toHaveLength(3);
  });

  it("keeps a refused hand-over's kind and words it from that", async () => {
    const code = 'UPDATE_PREPARATION_Core(Aborted(TimedOut))';
    const native = new Native({
      official_update_download_status: [ready],
      update_preparation_status: [phase('idle'), phase('saved', { installationAvailable: true, waitingFor: [] }), phase('aborted')],
      update_preparation_begin: ['7'],
      official_update_install_ready: [new Refused({ code, message: code, preparation: { kind: 'aborted', reason: 'timed-out' } })],
    });
    const road = new UpdaterRoad(native.invoke, () => {});
    await road.refresh();
    const after = await road.press();
    expect(after.refusal).toEqual({ code, preparation: { kind: 'aborted', reason: 'timed-out' } });
    expect(refusalText(after.refusal, 'en')).toBe('Not every window saved its work in time.');
    expect(after.view).toMatchObject({ headline: 'stopped', primary: 'install' });
  });

  it('any other refusal of Install waits for the next press', async () => {
    const native = new Native({
      official_update_download_status: [ready],
      update_preparation_status: [phase('idle')],
      update_preparation_begin: [new Error('UPDATE_PREPARATION_STICKER_MAIN_MISSING')],
    });
    const road = new UpdaterRoad(native.invoke, () => {});
    await road.refresh();
    await road.press();
    await road.refresh();
    await road.refresh();
    expect(native.commands().filter((c) => c === 'update_preparation_begin')).toHaveLength(1);
  });

  it('cancels the download with its generation, and the preparation with its operation', async () => {
    const native = new Native({
      official_update_download_status: [status('downloading', { generation: 4, receivedBytes: 1, totalBytes: 9 }), status('cancelling', { generation: 4 }),
        ready, ready],
      update_preparation_status: [phase('idle'), phase('idle'), phase('preparing', { operationId: '12' }), phase('aborted', { operationId: '12' })],
      official_update_download_cancel: [null],
      update_preparation_cancel: [null],
    });
    const road = new UpdaterRoad(native.invoke, () => {});
    await road.refresh();
    expect((await road.cancel()).view.headline).toBe('cancelling');
    await road.refresh();
    await road.cancel();
    expect(native.calls.filter(([c]) => c.endsWith('_cancel'))).toEqual([
      ['official_update_download_cancel', { generation: 4 }], ['update_preparation_cancel', { operationId: '12' }]]);
  });

  it('shows a refused check with its code, and a build without the updater as not configured', async () => {
    const refused = new Native({
      official_update_download_status: [status('idle')],
      update_preparation_status: [phase('idle')],
      official_update_download_check: [new Error('UPDATE_WORKER_BUSY')],
    });
    const road = new UpdaterRoad(refused.invoke, () => {});
    await road.refresh();
    expect((await road.press()).refusal).toEqual({ code: 'UPDATE_WORKER_BUSY', preparation: null });

    const bare = new Native({ official_update_download_status: [new Error('UPDATE_DOWNLOAD_NOT_CONFIGURED')] });
    const none = await new UpdaterRoad(bare.invoke, () => {}).refresh();
    expect(none).toMatchObject({ refusal: null, view: { headline: 'notConfigured', primary: null, cancel: null } });
    expect(bare.commands()).toEqual(['official_update_download_status']);
  });
});
