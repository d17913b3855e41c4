import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { blankDocument } from '../src/nle/document/document';
import { PaintLog, previewReport, savePreviewReport } from '../src/nle/preview/preview-report';
import { RefusalLine } from '../src/nle/refusal';
import { text, type Language } from '../src/nle/texts';
import { savePreviewReportOfWorkspace } from '../src/nle/workspace/workspace-media';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { seeded } from './nle-fixtures';
import { FakeElement, installFakeDocument } from './nle-fake-dom';

let restore: () => void;
beforeAll(() => {
  restore = installFakeDocument();
  vi.stubGlobal('navigator', { userAgent: 'test' });
});
afterAll(() => {
  restore();
  vi.unstubAllGlobals();
});

const SAVED = '/home/u/.local/share/vexlo/logs/preview/vexlo-preview-1798589935639090123.json';

// The editor's Report button as a person presses it: the program saves the
// report, and the line under the transport offers the file in its folder.
async function pressReport(language: Language, revealAnswer: () => unknown = () => null) {
  const calls: [string, unknown][] = [];
  const statuses: string[] = [];
  const refusals: [string, unknown][] = [];
  const bar = new FakeElement('div');
  const host = {
    session: { doc: blankDocument('Test', seeded(), new Date(0)) },
    playheadUs: 0, rate: 0, frames: new Map(), paintLog: new PaintLog(), language,
    invoke: fakeInvoke(async (command, args) => {
      calls.push([command, args]);
      return command === 'nle_save_preview_diagnostics' ? SAVED : revealAnswer();
    }),
    setStatus: (key: string) => statuses.push(key),
    refuse: (situation: string, error: unknown) => refusals.push([situation, error]),
    refusalLine: new RefusalLine(bar as unknown as HTMLElement, () => language),
  };
  await savePreviewReportOfWorkspace.call(host as unknown as WorkspaceHost);
  const buttons = bar.all().filter((e) => e.tagName === 'button');
  return { calls, statuses, refusals, bar, host, buttons };
}

describe('preview report', () => {
  it('keeps the latest paints and reports their spread with the preview state', () => {
    const log = new PaintLog();
    for (let i = 1; i <= 300; i++) log.add(i);
    expect(log.paints.length).toBe(240);
    expect(log.paints[0]).toBe(61);
    const doc = blankDocument('Test', seeded(), new Date(0));
    const report = JSON.parse(
      previewReport({ doc, playheadUs: 5, rate: 1, cachedFrames: 3, paints: log.paints }, new Date(0), 'agent'),
    );
    expect(report).toMatchObject({
      version: 1,
      createdAt: '1970-01-01T00:00:00.000Z',
      documentId: doc.id,
      revision: 0,
      playheadUs: 5,
      rate: 1,
      cachedFrames: 3,
      paintMs: { count: 240, p50: 181, p95: 289 },
      userAgent: 'agent',
    });
    const empty = JSON.parse(previewReport({ doc, playheadUs: 0, rate: 0, cachedFrames: 0, paints: [] }, new Date(0), ''));
    expect(empty.paintMs).toEqual({ count: 0, p50: null, p95: null, latest: [] });
  });

  it('hands the report text over unchanged and answers the saved path', async () => {
    const calls: unknown[] = [];
    const path = await savePreviewReport(fakeInvoke(async (command, args) => {
      calls.push([command, args]);
      return '/logs/preview/vexlo-preview-1.json';
    }), '{"version":1}');
    expect(calls).toEqual([['nle_save_preview_diagnostics', { report: '{"version":1}' }]]);
    expect(path).toBe('/logs/preview/vexlo-preview-1.json');
  });

  it('says in words what was saved, the file only behind Details', () => {
    const path = '/home/u/.local/share/vexlo/diagnostics/vexlo-preview-1798589935639090123.json';
    for (const language of ['ru', 'uk', 'en'] as const) {
      const said = text('previewReportSaved', language, path);
      expect([language, /vexlo-preview|\.json|\{n\}|\d{6,}|Report saved/.test(said)]).toEqual([language, false]);
    }
  });

  it.each([
    ['en', 'Show in folder', 'Details'],
    ['ru', 'Показать в папке', 'Подробности'],
    ['uk', 'Показати в теці', 'Подробиці'],
  ] as const)('offers to show the saved report in its folder (%s)', async (language, label, details) => {
    const r = await pressReport(language);
    expect(r.statuses).toEqual(['previewReportSaved']);
    const shown = r.buttons.filter((b) => !b.hidden);
    expect(shown.map((b) => b.textContent)).toEqual([label, details]);
    const reveal = shown.find((b) => b.textContent === label)!;
    reveal.fire('click');
    await Promise.resolve();
    expect(r.calls.map((c) => c[0])).toEqual(['nle_save_preview_diagnostics', 'nle_reveal_preview_report']);
    expect(r.calls[1][1]).toEqual({ path: SAVED });
    // The path stays behind Details, never in the buttons' words.
    expect(shown.some((b) => String(b.textContent).includes('vexlo-preview'))).toBe(false);
  });

  it('says in words when the folder cannot be shown, and a refusal drops the offer', async () => {
    const r = await pressReport('en', () => Promise.reject('NLE_PREVIEW_REPORT_MISSING: The preview report is no longer there'));
    r.buttons.find((b) => b.textContent === 'Show in folder')!.fire('click');
    await new Promise((done) => setTimeout(done, 0));
    // The path stays at hand behind Details with the program's answer.
    expect(r.refusals).toEqual([['reveal', `${SAVED}\nNLE_PREVIEW_REPORT_MISSING: The preview report is no longer there`]]);
    r.host.refusalLine.show({ sentence: 'The change was not made. Try it again.', details: 'EDIT_REFUSED' }, 'edit');
    expect(r.buttons.filter((b) => !b.hidden).map((b) => b.textContent)).toEqual(['Details']);
  });
});
