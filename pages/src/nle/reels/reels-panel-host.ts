// What the Reels panels need of the workspace they draw into, and what
// they keep across a redraw; the workspace provides the host.
import type { OpenReels, ReelsAgent } from '../agent/agent-reels';
import type { ReelsTextKey } from './reels-texts';
import type { Language } from '../texts';

export interface ReelsPanelHost {
  readonly agent: ReelsAgent;
  readonly language: Language;
  t(key: ReelsTextKey, n?: string | number): string;
  say(text: string): void;
  refuse(error: unknown): void;
  current(): OpenReels | null;
  attempt(work: () => Promise<unknown>): Promise<void>;
  render(): void;
}

// The word picked and the search.
export const picked = { tokenId: '', query: '' };
