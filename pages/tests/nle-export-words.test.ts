// The export dialog's plain words: the sentence a refusal of the fast route
// becomes, the route's name a person reads, the machine's graphics card as
// the window host tells it, and the requests a computer without one sends.
import { baseName } from '../src/nle/export/export-question';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { causeSentence, destinationSentence, refusalKind, refusalSentence, routeName, words } from '../src/nle/export/export-words';
import { text } from '../src/nle/texts';
import { hostSaysGraphicsCard } from '../src/nle/export/export-machine';
import { exportRequest, startExport } from '../src/nle/export/export';
import { addAsset, appendAsset, blankDocument, type NleDocument } from '../src/nle/document/document';
import { probe, seeded } from './nle-fixtures';

function withRecording(): NleDocument {
  const random = seeded();
  const doc = blankDocument('Test', random, new Date(0));
  const added = addAsset(doc, probe(), random);
  return appendAsset(added.doc, added.assetId, random);
}

const NOT_ELIGIBLE = 'Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. ';

describe('export words', () => {
  it('says in one sentence what made the fast route refuse', () => {
    // The code the program named decides, whatever the refusal's words say:
    // a text overlay's refusal speaks of layers, a caption beside a text of
    // captions, and neither picks the sentence.
    const cases: [string, string, string][] = [
      ['transition', 'D3D11: D3D11 v1 does not implement transitions; Vulkan: Vulkan v1 requires exactly one visual clip', 'transition'],
      ['text', 'D3D11: D3D11 v1 contains an unsupported visual layer; Vulkan: track kind overlay is not implemented', 'text'],
      ['text', 'D3D11: D3D11 audio must be unmodified', 'text'],
      ['sound', 'D3D11: D3D11 audio retiming is not implemented', 'sound'],
      ['camera', 'D3D11: D3D11 auxiliary route supports one webcam clip only', 'camera'],
      ['size', 'D3D11 requires an even-sized MP4 output supported by the full-GPU profile', 'size'],
      ['other', 'D3D11: D3D11 FrameScene anisotropic housing outset is not implemented', 'other'],
      ['unheard-of', 'D3D11: captions and text', 'other'],
    ];
    for (const [code, words, kind] of cases) expect([code, words, refusalKind(code)]).toEqual([code, words, kind]);
    expect(refusalSentence('transition', 'en')).toBe('This project has a transition, so it exports on the processor route; that takes longer.');
    expect(refusalSentence('text', 'en')).toBe('This project has text over the video, so it exports on the processor route; that takes longer.');
    for (const language of ['ru', 'uk', 'en'] as const) {
      const sentence = refusalSentence('transition', language);
      expect(sentence).not.toMatch(/D3D11|Vulkan|VEXLO|FrameScene/);
    }
  });

  it('reads the reason of a fast-route refusal from its record, the first thing named first', async () => {
    const doc = withRecording();
    const base = { format: 'mp4' as const, quality: 'balanced' as const, height: 0, outputPath: '/out/a.mp4', route: 'auto' as const, hardware: true };
    const message = `VEXLO_FULL_GPU_UNAVAILABLE: ${NOT_ELIGIBLE}D3D11: D3D11 v1 contains an unsupported visual layer; Vulkan: effect custom requires the FrameScene GPU compositor Select Compatible to render the exact scene with the CPU compositor.`;
    const cases: [{ code: string; text: string }[], string][] = [
      [[{ code: 'text', text: 'D3D11: D3D11 v1 contains an unsupported visual layer' }, { code: 'other', text: 'Vulkan: effect custom requires the FrameScene GPU compositor' }], 'text'],
      [[{ code: 'captions', text: 'D3D11: D3D11 v1 track kind caption is not implemented' }], 'captions'],
      [[], 'other'],
    ];
    for (const [reasons, kind] of cases) {
      const refusing = async (_command: string, args?: Record<string, unknown>) => {
        if ((args!.request as Record<string, unknown>).pipeline === 'vaderaziz') throw { code: 'NLE_EXPORT', message, reasons };
        return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible' };
      };
      const started = await startExport(refusing, doc, base);
      expect([reasons, started.refusal, started.refusalText]).toEqual([reasons, kind, message]);
    }
  });

  it('decides nothing from the words of a refusal', () => {
    // The dialog and its words read codes only: no pattern or search over a
    // refusal's text is left in them.
    const files = [new URL('../src/nle/export/export-words.ts', import.meta.url), new URL('../src/nle/export/export-dialog.ts', import.meta.url)];
    for (const url of files) {
      const file = url.pathname.split('/').pop();
      const source = readFileSync(url, 'utf8');
      expect([file, /\.test\(|\.match\(|\.search\(|new RegExp|indexOf\(|includes\(/.test(source)]).toEqual([file, false]);
    }
  });

  it('says the route runs only while it runs', async () => {
    const { routeLine } = await import('../src/nle/export/export-dialog');
    const job = { jobId: 'j', kind: 'export', completed: 0, total: 1, backend: 'd3d11-surfaces' };
    const cases: [string, string][] = [
      ['running', 'Running: Vaderaziz, the fast route'],
      ['completed', 'Exported with Vaderaziz, the fast route'],
      ['failed', ''],
      ['cancelled', ''],
    ];
    for (const [phase, line] of cases) expect([phase, routeLine({ ...job, phase }, routeName('d3d11-surfaces', 'en'), 'en')]).toEqual([phase, line]);
  });

  it('names the route that runs as a person knows it, never by its label', () => {
    const labels = ['d3d11-surfaces', 'vulkan-direct', 'compatible', 'compatible-hardware-encoder', 'intel-qsv', 'libx264-software', 'gif-palette-fast', 'gif-gpu-compose-palette-quality'];
    for (const label of labels) for (const language of ['ru', 'uk', 'en'] as const) {
      const name = routeName(label, language);
      expect(name).toMatch(language === 'en' ? /^(Vaderaziz|Compatible)/ : /^(Vaderaziz|Совместимый|Сумісний)/);
      // The route's name is a word of the interface's language there.
      if (language !== 'en') expect(name).not.toMatch(/Compatible/);
      expect(name).not.toMatch(/d3d11|vulkan|surfaces|palette|-/i);
    }
    expect(routeName('d3d11-surfaces', 'en')).toBe('Vaderaziz, the fast route');
    expect(routeName('compatible', 'en')).toBe('Compatible, on the processor');
  });

  it('says what to do about a refused destination, not about the route', () => {
    const codes = [
      'EXPORT_FORMAT_MISMATCH', 'EXPORT_PARENT_MISSING', 'EXPORT_DESTINATION_NOT_LOCAL', 'EXPORT_DESTINATION_IN_PACKAGE',
      'EXPORT_DESTINATION_PROTECTED', 'EXPORT_DESTINATION_IS_DIRECTORY', 'EXPORT_DESTINATION_UNAVAILABLE',
      'EXPORT_DESTINATION_INVALID', 'EXPORT_DESTINATION_NOT_CHOSEN', 'EXPORT_DESTINATION_EXISTS', 'EXPORT_DESTINATION_IS_PROJECT_MEDIA',
    ];
    for (const code of codes) for (const language of ['ru', 'uk', 'en'] as const) {
      const sentence = destinationSentence(code, language);
      // It names the dialog's own button for choosing the place, and
      // neither route nor code.
      expect([code, language, sentence.includes(text('chooseDestination', language))]).toEqual([code, language, true]);
      expect(sentence).not.toMatch(/Compatible|Совместим|Суміс|Vaderaziz|EXPORT_|\//);
      expect(sentence).not.toBe(words('failed', language));
    }
    expect(destinationSentence('EXPORT_FORMAT_MISMATCH', 'en')).toBe('The file’s name must end in .mp4 or .gif. Press Choose… and give it such a name.');
    // Any other failure is not about the destination.
    for (const code of ['other', 'NLE_EXPORT', 'Export sequence duration is invalid', '']) expect([code, destinationSentence(code, 'en')]).toEqual([code, '']);
  });

  it.each([
    ['permission', 'ru', 'В выбранную папку нельзя записать файл. Нажмите «Выбрать…» и выберите другую папку.'],
    ['permission', 'uk', 'До вибраної теки не можна записати файл. Натисніть «Вибрати…» і виберіть іншу теку.'],
    ['permission', 'en', 'The chosen folder does not take new files. Press Choose… and choose another folder.'],
    ['diskFull', 'ru', 'На диске с выбранной папкой нет места. Освободите место или нажмите «Выбрать…» и выберите другой диск.'],
    ['diskFull', 'uk', 'На диску з вибраною текою немає місця. Звільніть місце або натисніть «Вибрати…» і виберіть інший диск.'],
    ['diskFull', 'en', 'The disk of the chosen folder is full. Free some space, or press Choose… and choose another disk.'],
  ] as const)('says what to do about a place that refused the file by its cause (%s, %s)', (cause, language, sentence) => {
    expect(causeSentence(cause, language)).toBe(sentence);
    expect(sentence).not.toMatch(/Compatible|Совместим|Сумісн/);
  });

  it('has no place sentence for another cause or none', () => {
    for (const cause of ['missing', 'network', 'busy', null]) expect(causeSentence(cause, 'ru')).toBe('');
  });

  it('names the routes of the list as they run on this computer', () => {
    // The fast route is the program's own compositor, which runs on the
    // processor here.
    expect(text('routeVaderaziz', 'en')).toBe('Vaderaziz (fast, on the processor)');
    for (const language of ['ru', 'uk', 'en'] as const) {
      for (const key of ['routeVaderaziz', 'routeCompatible'] as const) expect(text(key, language)).not.toMatch(/GPU|CPU/);
      if (language !== 'en') expect(text('routeCompatible', language)).not.toMatch(/Compatible/);
    }
  });

  it('finds a graphics card where the window host says there is one, or says nothing', () => {
    const cases: [unknown, boolean][] = [[false, false], [true, true], [undefined, true]];
    for (const [said, card] of cases) expect([said, hostSaysGraphicsCard(said)]).toEqual([said, card]);
  });

  it('without a graphics card still asks for the fast route, and Compatible tries no card', async () => {
    const doc = withRecording();
    const base = { format: 'mp4' as const, quality: 'balanced' as const, height: 0, outputPath: '/out/a.mp4' };
    const cases: [Record<string, unknown>, string, boolean][] = [
      [{ route: 'auto', hardware: false, hardwareAvailable: false }, 'vaderaziz', true],
      [{ route: 'compatible', hardware: false, hardwareAvailable: false }, 'compatible', false],
      [{ route: 'auto', hardware: false, hardwareAvailable: true }, 'compatible', false],
      [{ route: 'auto', hardware: true, hardwareAvailable: true }, 'vaderaziz', true],
      [{ route: 'compatible', hardware: true }, 'compatible', true],
    ];
    for (const [choice, pipeline, hardware] of cases) {
      const request = exportRequest(doc, { ...base, ...choice });
      expect([choice, request.pipeline, request.hardwarePreference]).toEqual([choice, pipeline, hardware]);
    }
    const refused = `VEXLO_FULL_GPU_UNAVAILABLE: ${NOT_ELIGIBLE}D3D11: D3D11 v1 does not implement transitions Select Compatible to render the exact scene with the CPU compositor.`;
    const sent: Record<string, unknown>[] = [];
    const refusing = async (_command: string, args?: Record<string, unknown>) => {
      const request = args!.request as Record<string, unknown>;
      sent.push(request);
      if (request.pipeline === 'vaderaziz') throw { code: 'NLE_EXPORT', message: refused, reasons: [{ code: 'transition', text: 'D3D11: D3D11 v1 does not implement transitions' }] };
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible' };
    };
    const started = await startExport(refusing, doc, { ...base, route: 'auto', hardware: false, hardwareAvailable: false });
    expect(sent.map((r) => [r.pipeline, r.hardwarePreference])).toEqual([['vaderaziz', true], ['compatible', false]]);
    expect(started.refusalText).toBe(refused);
  });

  it('tells the program to replace a file only when the person agreed to', async () => {
    const doc = withRecording();
    const base = { format: 'mp4' as const, quality: 'balanced' as const, height: 0, outputPath: '/out/a.mp4', route: 'compatible' as const };
    const told: unknown[] = [];
    const starting = async (_command: string, args?: Record<string, unknown>) => {
      told.push(args!.replaceExisting);
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'compatible' };
    };
    await startExport(starting, doc, base);
    await startExport(starting, doc, { ...base, replaceExisting: true });
    expect(told).toEqual([false, true]);
  });
});

describe('the export destination as the dialog names it', () => {
  const cases: [string, string][] = [
    ['/home/u/Videos/Film.mp4', 'Film.mp4'],
    ['/tmp/a b/Клип.gif', 'Клип.gif'],
    ['Film.mp4', 'Film.mp4'],
  ];
  for (const [path, shown] of cases) it(`names ${path} by its file's name`, () => expect(baseName(path)).toBe(shown));
});
