// A refusal of the update commands as the updater panel keeps it: its code,
// and, for a refusal of the update preparation, what kind of refusal it was
// as the native side names it beside the code: native work still running,
// the preparation given up (and why), or another of the preparation's
// refusals. The panel words the preparation's refusals from that kind; the
// code's text is shown, never read.
import { refusalCode } from '../shared/error-text';

export type PreparationRefusalKind = 'busy' | 'aborted' | 'other';

export interface PreparationRefusal {
  kind: PreparationRefusalKind;
  // Why an aborted preparation was given up ("timed-out", "save-failed" …).
  reason: string | null;
}

export interface Refusal {
  code: string;
  // None for a refusal of another family.
  preparation: PreparationRefusal | null;
}

export function refusalOf(error: unknown): Refusal {
  return { code: refusalCode(error), preparation: preparationOf(error) };
}

// A kind this page does not know yet is still one of the preparation's
// refusals, worded as any other of them.
function preparationOf(error: unknown): PreparationRefusal | null {
  if (typeof error !== 'object' || error === null) return null;
  const named = (error as { preparation?: unknown }).preparation;
  if (typeof named !== 'object' || named === null) return null;
  const { kind, reason } = named as { kind?: unknown; reason?: unknown };
  return {
    kind: kind === 'busy' || kind === 'aborted' ? kind : 'other',
    reason: kind === 'aborted' && typeof reason === 'string' ? reason : null,
  };
}
