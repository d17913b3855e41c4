import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { blankDocument } from '../src/nle/document';
import { PaintLog, previewReport, savePreviewReport } from '../src/nle/preview-report';
import { text } from '../src/nle/texts';
import { seeded } from './nle-fixtures';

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
});
