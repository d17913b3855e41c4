import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { addAsset, appendAsset, blankDocument } from '../src/nle/document/document';
import { missingAssets, missingInFailure, missingSentence } from '../src/nle/media/missing-media';
import { assetPath } from '../src/nle/media/relink';
import { text } from '../src/nle/texts';
import { probe, seeded } from './nle-fixtures';

// Words of the program that must never reach the person.
const INTERNAL = /\d{16,}|video-\d|\.mp4\b|Export asset|offline/i;

function montage() {
  const random = seeded(7);
  let doc = blankDocument('Test', random, new Date(0));
  const a = addAsset(doc, probe({ path: '/media/Talk.mp4' }), random);
  doc = appendAsset(a.doc, a.assetId, random);
  const b = addAsset(doc, probe({ path: '/media/Intro.mp4' }), random);
  doc = appendAsset(b.doc, b.assetId, random);
  // A third asset sits in the bin only: no clip uses it.
  const c = addAsset(doc, probe({ path: '/media/Unused.mp4' }), random);
  doc = c.doc;
  doc.assets[a.assetId].name = 'Talk';
  doc.assets[b.assetId].name = 'Intro';
  return { doc, talk: a.assetId, intro: b.assetId, unused: c.assetId };
}

describe('media whose file is gone before an export', () => {
  it('names the placed offline media by their shown names, in each language', () => {
    const { doc, talk, unused } = montage();
    const gone = new Set(['/media/Talk.mp4', '/media/Unused.mp4']);
    const missing = missingAssets(doc, (a) => gone.has(assetPath(a)));
    expect(missing.map((a) => a.id)).toEqual([talk]);
    expect(missing.map((a) => a.id)).not.toContain(unused);
    const en = missingSentence(missing, 'en');
    expect(en).toBe('The file of “Talk” is missing, so the project cannot be exported. Put it back, or choose “Relink…” in the media list.');
    for (const language of ['ru', 'uk'] as const) {
      const said = missingSentence(missing, language);
      expect(said).toContain('«Talk»');
      // The control it names is the one the media list shows.
      expect(said).toContain(`«${text('relink', language)}»`);
      expect(said).not.toMatch(INTERNAL);
    }
  });

  it('says nothing when every placed file is there, and lists several by name', () => {
    const { doc } = montage();
    expect(missingSentence(missingAssets(doc, () => false), 'en')).toBe('');
    const both = missingSentence(missingAssets(doc, () => true), 'en');
    expect(both).toContain('“Talk”, “Intro”');
    expect(both).not.toMatch(INTERNAL);
  });

  it('turns the program\'s failure on an asset key into the asset\'s name', () => {
    const { doc, intro } = montage();
    const message = `Export asset ${intro} is offline`;
    const said = missingInFailure({ code: 'NLE_EXPORT', message, cause: 'missing', assetId: intro }, doc, 'en');
    expect(said).toContain('“Intro”');
    expect(said).not.toContain(intro);
    // A run that failed reading it names it the same way in its job record.
    const failedJob = { jobId: 'job-1', kind: 'export', phase: 'failed', completed: 3, total: 9, error: 'worker failed', errorCause: 'missing', assetId: intro };
    expect(missingInFailure(failedJob, doc, 'en')).toBe(said);
    // Only the record's field names the asset: its words, an asset the
    // document lacks, or a record without the field say nothing.
    const silent: unknown[] = [
      'encoder failed',
      message,
      new Error(message),
      { code: 'NLE_EXPORT', message, cause: 'missing' },
      { code: 'NLE_EXPORT', message: 'Export asset gone-1 is offline', cause: 'missing', assetId: 'gone-1' },
      { code: 'NLE_EXPORT', message, assetId: 7 },
      null,
    ];
    for (const failure of silent) expect(missingInFailure(failure, doc, 'en')).toBe('');
  });
});

describe('leaving for another project', () => {
  it('goes back to the project left when the other one does not open, once', async () => {
    const store = new Map<string, string>();
    (globalThis as { sessionStorage?: unknown }).sessionStorage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    };
    const { rememberReturn, takeReturn, takeReturnNote } = await import('../src/nle/document/leave-question');
    rememberReturn('nle.html?project=%2Fa.vexlo', '/b.vexlo');
    // Another project failing is no reason to go back.
    expect(takeReturn('/c.vexlo', 'No such file or directory', 'en')).toBeNull();
    rememberReturn('nle.html?project=%2Fa.vexlo', '/b.vexlo');
    const missing = { code: 'NLE_PACKAGE', message: 'No such file or directory (os error 2)', cause: 'missing' };
    expect(takeReturn('/b.vexlo', missing, 'en')).toBe(
      'nle.html?project=%2Fa.vexlo',
    );
    const note = takeReturnNote();
    expect(note).toContain('quick recording has no project of its own');
    expect(note).not.toMatch(/os error|\.json|\.vexlo/);
    expect(takeReturnNote()).toBe('');
    expect(takeReturn('/b.vexlo', 'No such file or directory', 'en')).toBeNull();
    rememberReturn('nle.html?project=%2Fa.vexlo', '/b.vexlo');
    expect(takeReturn('/b.vexlo', 'NLE_PACKAGE_DAMAGED', 'ru')).not.toBeNull();
    expect(takeReturnNote()).toBe('Другой проект не открылся, поэтому открыт этот; попробуйте открыть его ещё раз.');
    // The system's words name no cause: the project did not open, and why
    // stays in the log.
    rememberReturn('nle.html?project=%2Fa.vexlo', '/b.vexlo');
    expect(takeReturn('/b.vexlo', 'Failed to read /b.vexlo/project.json: No such file or directory (os error 2)', 'ru')).not.toBeNull();
    expect(takeReturnNote()).toBe('Другой проект не открылся, поэтому открыт этот; попробуйте открыть его ещё раз.');
  });
});

describe('a relink refused', () => {
  it.each([
    [{ code: 'NLE_RELINK', message: 'Replacement asset is offline', cause: 'unreadable' }, 'The chosen file cannot be read as video, sound or a picture. Choose the file the project used.'],
    ['Replacement asset fingerprint does not match the offline media', 'That file does not match. Choose the same file the project used.'],
    // Its words alone name no cause.
    ['Replacement asset is offline', 'That file does not match. Choose the same file the project used.'],
  ])('%j says one plain sentence', async (answer, sentence) => {
    const { refusal } = await import('../src/nle/refusal');
    const { errorText } = await import('../src/shared/error-text');
    const r = refusal(answer, 'en', 'relink');
    expect(r.sentence).toBe(sentence);
    expect(r.details).toBe(errorText(answer));
    expect(refusal(answer, 'uk', 'relink').sentence).not.toMatch(/[A-Za-z]{4,}/);
  });
});

describe('unsaved work', () => {
  it('is an edit since opening or the last save, and a save that failed', async () => {
    const { EditSession } = await import('../src/nle/document/session');
    const { hasUnsavedWork } = await import('../src/nle/document/leave-question');
    let refuseSave = false;
    const invoke = async (command: string) => {
      if (command === 'nle_update_mount') return 'owner-1';
      if (command === 'nle_save_project' && refuseSave) throw new Error('No space left on device (os error 28)');
      return null;
    };
    const random = seeded(2);
    const doc = blankDocument('Test', random, new Date(0));
    const session = await EditSession.mount(fakeInvoke(invoke), doc, '/p/Film.vexlo');
    expect(hasUnsavedWork(session)).toBe(false);
    const added = addAsset(session.doc, probe({ path: '/media/a.mp4' }), random);
    await session.edit({ scope: 'media', apply: () => added.doc });
    expect(hasUnsavedWork(session)).toBe(true);
    await session.save();
    expect(hasUnsavedWork(session)).toBe(false);
    refuseSave = true;
    await expect(session.save()).rejects.toThrow();
    expect(hasUnsavedWork(session)).toBe(true);
  });
});
