// What the opening of a project rebuilt from its recovery files, told in
// the user's language; empty when the saved project was opened as it was.
import { text, type Language } from '../texts';

export interface RecoveryReport {
  savedRevision: number;
  revision: number;
  checkpointUnusable: boolean;
  unusedJournalLines: number;
}

function isReport(value: unknown): value is RecoveryReport {
  if (!value || typeof value !== 'object') return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.savedRevision === 'number' &&
    typeof r.revision === 'number' &&
    typeof r.checkpointUnusable === 'boolean' &&
    typeof r.unusedJournalLines === 'number'
  );
}

export function recoveryNote(report: unknown, language: Language): string {
  if (!isReport(report)) return '';
  const parts = [
    report.revision > report.savedRevision
      ? text('recoveredEdits', language, `${report.savedRevision} → ${report.revision}`)
      : text('recoveryOpenedSaved', language, report.savedRevision),
  ];
  if (report.checkpointUnusable) parts.push(text('recoveryCheckpointLost', language));
  if (report.unusedJournalLines > 0) parts.push(text('recoveryLinesLost', language, report.unusedJournalLines));
  return parts.join(' ');
}
