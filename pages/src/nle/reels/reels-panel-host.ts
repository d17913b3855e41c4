// What the Reels panels need of the workspace they draw into, and what
// they keep across a redraw; the workspace provides the host.
import type { OpenReels, ReelsAgent } from '../agent/agent-reels';
import type { ReelsTextKey } from './reels-texts';
import type { NoteAction } from '../refusal';
import type { Language } from '../texts';

export interface ReelsPanelHost {
  readonly agent: ReelsAgent;
  readonly language: Language;
  t(key: ReelsTextKey, n?: string | number): string;
  seconds(us: number): string;
  say(text: string): void;
  // A sentence with what stands behind it under Details, and its next step.
  tell(text: string, details: string, action: NoteAction | null): void;
  // How far a running job is (0 to 1), or null once none runs.
  progress(share: number | null): void;
  refuse(error: unknown): void;
  current(): OpenReels | null;
  attempt(work: () => Promise<unknown>): Promise<void>;
  render(): void;
}

// The word picked and the search.
export const picked = { tokenId: '', query: '' };
