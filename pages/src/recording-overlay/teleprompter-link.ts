// The recording chrome's hold on the teleprompter window: whether it is armed
// for the recording and shown, what the toggle and preparation replies mean,
// the button's label, and what each phase change asks of the window. No DOM.
import type { Phase } from '../shared/recording-model';
import { text, type Language } from '../shared/recording-texts';

export interface TeleprompterLink {
  armed: boolean;
  visible: boolean;
  // Prepared for the capture that is about to start.
  prepared: boolean;
}

export const TELEPROMPTER_OFF: TeleprompterLink = { armed: false, visible: false, prepared: false };

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// The reply of `toggle_recording_teleprompter` (a boolean sets both flags)
// or the payload of "recording-teleprompter-visibility-changed".
export function linkFromReply(link: TeleprompterLink, reply: unknown): TeleprompterLink {
  if (typeof reply === 'boolean') return { ...link, armed: reply, visible: reply };
  if (!isRecord(reply)) return link;
  const armed = typeof reply.armed === 'boolean' ? reply.armed : link.armed;
  const visible = typeof reply.visible === 'boolean' ? reply.visible : armed;
  return { ...link, armed, visible };
}

// Whether the reply of `prepare_recording_teleprompter_for_capture` says the
// window is ready: a boolean, or a record with `ready`.
export function preparedOf(reply: unknown): boolean {
  if (typeof reply === 'boolean') return reply;
  if (isRecord(reply)) return reply.ready === true;
  // The command replies null once it has done its work.
  return reply === null || reply === undefined;
}

export function teleprompterLabel(link: TeleprompterLink, language: Language): string {
  const action = !link.armed ? 'teleprompterOpen' : link.visible ? 'teleprompterHide' : 'teleprompterShow';
  const state = link.armed ? 'teleprompterArmed' : 'teleprompterIsOff';
  return `${text(action, language)}. ${text(state, language)}`;
}

export type TeleprompterStep = 'prepare' | 'hide' | 'clear' | null;

const OVER: readonly Phase[] = ['ready', 'recoverableError', 'idle'];

// What a phase change from `from` to `to` asks of an armed teleprompter.
export function teleprompterStep(link: TeleprompterLink, from: Phase, to: Phase): TeleprompterStep {
  if (!link.armed || from === to) return null;
  if ((to === 'selecting' || to === 'countdown') && !link.prepared) return 'prepare';
  if (to === 'finalizing') return 'hide';
  if (OVER.includes(to) && !OVER.includes(from)) return 'clear';
  return null;
}

export const TELEPROMPTER_FINISHED = { armed: false, visible: false } as const;

// The finish's hide. The other windows are told the teleprompter is off
// whatever the hide answered: the recording no longer holds it, and a
// window left believing it shown would offer controls for it. The hide's
// failure is handed back for the log.
export async function hideForFinish(
  hide: () => Promise<unknown>,
  tell: (state: typeof TELEPROMPTER_FINISHED) => Promise<unknown>,
): Promise<unknown> {
  let failure: unknown = null;
  try {
    await hide();
  } catch (error) {
    failure = error ?? new Error('hide failed');
  }
  await tell(TELEPROMPTER_FINISHED).catch(() => undefined);
  return failure;
}
