// What the agent bridge's editor side is made of: its requests and replies,
// the open editor it acts on, and what its methods use of the agent.
import type { CaptionPainting } from './agent-export';
import type { NleDocument } from '../document/document';
import type { AgentTrack } from './agent-tracking';
import type { EditSession } from '../document/session';
import type { MediaResource } from '../media/media-resource';
import type { ReelsAgent } from './agent-reels';

export interface AgentRequest {
  requestId: string;
  method: string;
  params: Record<string, unknown>;
}

export type AgentReply = { ok: true; result: unknown } | { ok: false; error: { code: string; message: string } };

// What the agent acts on: the open editor as the page holds it.
export interface AgentHost {
  session(): EditSession | null;
  mode(): 'montage' | 'reels';
  describe(): Record<string, unknown>;
  playheadUs(): number;
  seek(us: number): void;
  playing(): boolean;
  setPlaying(playing: boolean): void;
  // The preview's picture: "exact", "light" (a scrubbing frame) or "simplified".
  previewFrame?(): string;
  // The preview's simplified mark as shown, null while it is hidden.
  previewMark?(): string | null;
  // The page's own count of playback's frames since playing last started:
  // due on screen, painted, and painted exact.
  previewFrames?(): { due: number; painted: number; exact: number } | null;
  selection(): string[];
  select(clipIds: string[]): void;
  // Probes and adds admitted media to the project's bin, placing nothing;
  // the ids of the assets added.
  admit(resources: MediaResource[]): Promise<string[]>;
  // Runs the page's tracker over a clip (tracking.track's parameters) and stores its series.
  track?: AgentTrack;
  // The captions an export through the program's compositor carries.
  captionRasters?: CaptionPainting;
  // The click sounds' plan of a document (null: none wanted).
  clickSounds?: (doc: NleDocument) => Promise<number[] | null>;
}

// What the agent's methods use of the agent that runs them.
export interface MethodAgent extends ReelsAgent {
  readonly host: AgentHost;
  transcriptHolder(): ReelsAgent;
  state(): Record<string, unknown>;
  receiptFor(operationId: unknown, method: string): Promise<unknown> | undefined;
}
