import { describe, expect, it, vi } from 'vitest';
import { isCancel, reasonSentence, refusal, refusalReason, takeRefusal, tellOutcome, withReason, type RefusalLine } from '../src/nle/refusal';
import { kindLabel, shownName, shownNameOr } from '../src/nle/document/shown-names';
import { checkSources, sourcePaths } from '../src/nle/media/source-watch';
import { addAsset, blankDocument } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

// Words of the program that must never reach the person outside Details.
const INTERNAL = /os error|\d{16,}|\.json\b|video-clip-|ENOENT|Export asset|ResourceBusy|admission/;

describe('refusals in plain words', () => {
  // The program's refusals as it sends them: a record naming its cause, or
  // a code.
  const MISSING = 'A file the project uses is missing. Put it back, or point to it with “Relink…” in the media list.';
  const answers: [unknown, string, string][] = [
    [{ code: 'IO_NOT_FOUND', message: 'No such file or directory (os error 2)', cause: 'missing' }, MISSING, 'No such file or directory (os error 2)'],
    [{ code: 'IO_PERMISSION_DENIED', message: 'Permission denied (os error 13)', cause: 'permission' }, 'The program may not use that file. Check the folder’s permissions and try again.', 'Permission denied (os error 13)'],
    [{ code: 'IO_NO_SPACE', message: 'No space left on device (os error 28)', cause: 'diskFull' }, 'The disk is full. Free some space and try again.', 'No space left on device (os error 28)'],
    [{ code: 'MODEL_DOWNLOAD_FAILED', message: 'Download caption model: Could not resolve host: huggingface.co', cause: 'network' }, 'The network could not be reached. Check the internet connection and try again.', 'Download caption model: Could not resolve host: huggingface.co'],
    [{ code: 'NLE_EXPORT', message: 'Export destination admission: ResourceBusy', cause: 'busy' }, 'Another export is already writing this file. Wait for it to finish, or choose another file.', 'Export destination admission: ResourceBusy'],
    ['captions-1798590713120138922115-2.json: EDIT_REFUSED', 'The change was not made. Try it again.', 'captions-1798590713120138922115-2.json: EDIT_REFUSED'],
    ['MEDIA_GRANT_CHANGED', 'A chosen file changed after it was added. Add it again and try once more.', 'MEDIA_GRANT_CHANGED'],
    ['MEDIA_GRANT_SOURCE', 'A chosen file changed after it was added. Add it again and try once more.', 'MEDIA_GRANT_SOURCE'],
    [new Error('MEDIA_TYPE_DENIED'), 'The chosen file cannot be read as video, sound or a picture. Choose the file the project used.', 'MEDIA_TYPE_DENIED'],
  ];
  it.each(answers)('says %j as one plain sentence and keeps it for Details', (answer, sentence, details) => {
    const r = refusal(answer, 'en', 'edit');
    expect(r.sentence).toBe(sentence);
    expect(r.sentence).not.toMatch(INTERNAL);
    expect(r.details).toBe(details);
  });

  // The words of a refusal decide nothing: without a code or a named cause
  // the person reads what they were doing.
  const worded = [
    'Export asset video-1798589935639090 is offline',
    'No such file or directory (os error 2)',
    'Permission denied (os error 13)',
    'No space left on device (os error 28)',
    'Download caption model: Could not resolve host: huggingface.co',
    'Relink refused: MEDIA_GRANT_CHANGED',
  ];
  it.each(worded)('reads no cause into the words “%s”', (answer) => {
    expect(refusal(new Error(answer), 'en', 'edit').sentence).toBe('The change was not made. Try it again.');
    expect(reasonSentence(answer, 'en')).toBe('the program could not do it. Try it again.');
  });

  it('tells a model download that cannot reach the network in words, without its host', () => {
    const raw = { code: 'MODEL_DOWNLOAD_FAILED', message: 'Download caption model: Could not resolve host: huggingface.co', cause: 'network' };
    for (const language of ['ru', 'uk', 'en'] as const) {
      const sentence = reasonSentence(raw, language);
      expect([language, /huggingface|resolve|host|Download/i.test(sentence)]).toEqual([language, false]);
    }
    expect(reasonSentence(raw, 'ru')).toBe('Не удалось подключиться к сети. Проверьте подключение к интернету и попробуйте снова.');
  });

  it('speaks the interface language', () => {
    expect(refusal({ code: 'IO_NOT_FOUND', message: 'Export asset video-1 is offline', cause: 'missing' }, 'ru').sentence).toBe(
      'Файл из проекта не найден. Верните его на место или укажите его кнопкой «Найти файл…» в списке медиа.',
    );
    expect(refusal('x', 'uk', 'save').sentence).toBe('Проєкт не збережено. Перевірте місце на диску і збережіть знову.');
    expect(refusal({ message: 'x' }, 'ru', 'import').sentence).toBe(
      'Файл не добавлен. Выберите видео, звук или картинку и импортируйте снова.',
    );
  });

  it('says nothing for a cancelled chooser', () => {
    expect(isCancel('Open cancelled')).toBe(true);
    expect(isCancel(new Error('Save cancelled'))).toBe(true);
    expect(isCancel('Permission denied')).toBe(false);
  });

  it('gives a reason for a page text and hands its answer to the line that shows it, once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const reason = refusalReason('FrameScene 1798589935639090 failed', 'en');
    expect(reason).toBe('the program could not do it. Try it again.');
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('FrameScene 1798589935639090 failed'));
    expect(takeRefusal(`The template was not rendered: ${reason}`)?.details).toBe('FrameScene 1798589935639090 failed');
    expect(takeRefusal(`The template was not rendered: ${reason}`)).toBeNull();
    warn.mockRestore();
  });
});

describe('default names shown in the interface language', () => {
  const names = [
    ['Recording', 'ru', 'Запись'],
    ['Recording audio', 'ru', 'Звук записи'],
    ['Recording', 'uk', 'Запис'],
    ['Recording audio', 'uk', 'Звук запису'],
    ['Recording', 'en', 'Recording'],
    ['Video 1', 'ru', 'Видео 1'],
    ['Audio 12', 'uk', 'Звук 12'],
    ['Overlay 2', 'ru', 'Наложение 2'],
    ['Captions 1', 'ru', 'Субтитры 1'],
    ['Captions 3', 'uk', 'Субтитри 3'],
    ['Cursor & clicks', 'ru', 'Курсор и щелчки'],
    ['Recording of the talk', 'ru', 'Recording of the talk'],
    ['Video 1b', 'ru', 'Video 1b'],
    ['captions-0f3a9c2e-5b1d-4e8a-9c7f-2d6b8e1a4c30.json', 'en', 'Captions'],
    ['captions-0f3a9c2e.json', 'ru', 'Субтитры'],
    ['reels-captions-17.json', 'uk', 'Субтитри'],
    ['/home/ann/Talk/media/owned/captions-42.json', 'en', 'Captions'],
    ['My captions-notes.json', 'en', 'My captions-notes.json'],
  ] as const;
  it.each(names)('shows “%s” in %s as “%s”', (stored, language, shown) => {
    expect(shownName(stored, language)).toBe(shown);
  });

  it('names the kind, never the id, when there is no name', () => {
    expect(shownNameOr(undefined, 'video', 'ru')).toBe('видео');
    expect(shownNameOr('', 'audio', 'uk')).toBe('звук');
    expect(kindLabel('image', 'en')).toBe('picture');
    expect(kindLabel('video', 'ru')).toBe('видео');
    expect(kindLabel('telemetry', 'ru')).toBe('');
  });

  it('heads a caption clip with the word for captions, never its file name', () => {
    for (const language of ['en', 'ru', 'uk'] as const) {
      const shown = shownNameOr('captions-1767279600123456789.json', 'caption', language);
      expect(shown).not.toMatch(/captions-|\.json/);
      expect(shown).toBe({ en: 'Captions', ru: 'Субтитры', uk: 'Субтитри' }[language]);
    }
  });
});

describe('sources gone from disk', () => {
  it('drops the address of a source whose HEAD answers 404 and keeps the others', async () => {
    const resources = new Map([
      ['/media/a.mp4', 'vexlo-media://localhost/1'],
      ['/media/b.mp4', 'vexlo-media://localhost/2'],
      ['/media/c.mp4', 'vexlo-media://localhost/3'],
    ]);
    const statuses: Record<string, number | Error> = {
      'vexlo-media://localhost/1': 200,
      'vexlo-media://localhost/2': 404,
      'vexlo-media://localhost/3': new Error('no program'),
    };
    const head = async (url: string) => {
      const s = statuses[url];
      if (s instanceof Error) throw s;
      return { status: s };
    };
    const gone = await checkSources(resources, ['/media/a.mp4', '/media/b.mp4', '/media/c.mp4', '/media/none.mp4'], head);
    expect(gone).toEqual(['/media/b.mp4']);
    expect([...resources.keys()]).toEqual(['/media/a.mp4', '/media/c.mp4']);
  });

  it('keeps an address a relink replaced while the check was asked', async () => {
    const resources = new Map([['/media/a.mp4', 'vexlo-media://localhost/1']]);
    const gone = await checkSources(resources, ['/media/a.mp4'], async () => {
      resources.set('/media/a.mp4', 'vexlo-media://localhost/9');
      return { status: 404 };
    });
    expect(gone).toEqual([]);
    expect(resources.get('/media/a.mp4')).toBe('vexlo-media://localhost/9');
  });

  it('watches the files of video, sound and pictures only', () => {
    const random = seeded(3);
    let doc = blankDocument('Test', random, new Date(0));
    doc = addAsset(doc, probe({ path: '/media/v.mp4' }), random).doc;
    doc = addAsset(doc, probe({ path: '/media/p.png', kind: 'image' }), random).doc;
    doc.assets['captions-1'] = { id: 'captions-1', kind: 'caption', location: { ownership: 'external', path: '/c.json' } };
    expect(sourcePaths(doc).sort()).toEqual(['/media/p.png', '/media/v.mp4']);
  });
});

describe('a failure told with its reason', () => {
  // The models' and the tracking panel's lead ("… not downloaded: {n}")
  // with the network's reason: two sentences, the reason's capital after a
  // full stop, never after a colon.
  const lead = { ru: 'Модель не скачана: {n}', uk: 'Модель не завантажено: {n}', en: 'The model was not downloaded: {n}' };
  const cases: ['ru' | 'uk' | 'en', string][] = [
    ['ru', 'Модель не скачана. Не удалось подключиться к сети. Проверьте подключение к интернету и попробуйте снова.'],
    ['uk', 'Модель не завантажено. Не вдалося під’єднатися до мережі. Перевірте під’єднання до інтернету і спробуйте знову.'],
    ['en', 'The model was not downloaded. The network could not be reached. Check the internet connection and try again.'],
  ];
  it.each(cases)('reads as sentences in %s', (language, sentence) => {
    // The panel's status line as the panels fill it, its Details kept.
    const status = { textContent: '', dataset: {} as Record<string, string> };
    const shown: unknown[] = [];
    const details = { show: (r: unknown) => shown.push(r), clear: () => undefined } as unknown as RefusalLine;
    tellOutcome(status as unknown as HTMLElement, details, language, (n) => lead[language].replace('{n}', n ?? ''),
      { detail: 'Download caption model: Could not resolve host: huggingface.co', failed: true, cause: 'network' });
    expect(status.textContent).toBe(sentence);
    expect(shown).toHaveLength(1);
  });
  it('leaves a line whose reason does not follow a colon as it is', () => {
    expect(withReason('Скачивание отменено', '')).toBe('Скачивание отменено');
    expect(withReason('Готово — Файл сохранён.', 'Файл сохранён.')).toBe('Готово — Файл сохранён.');
  });
});
