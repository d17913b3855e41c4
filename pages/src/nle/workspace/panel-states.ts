// The state each panel of the editor workspace owns, which the workspace
// keeps for it: only that panel's work reads or changes it.
import type { Cue } from '../captions/captions';

// The media bin's own parts and state, kept by the workspace for the bin:
// its list, the button that copies every external file into the package
// with its progress, and whether such a copy is under way.
export interface MediaBin {
  readonly list: HTMLElement;
  readonly consolidateAll: HTMLButtonElement;
  readonly progress: HTMLProgressElement;
  consolidating: boolean;
}

// The captions panel's own state, kept by the workspace for the panel.
export class CaptionPanelState {
  // Caption documents by their media address: the document as read (its
  // members other than the cues are written back as they were) and its cues.
  readonly documents = new Map<string, Promise<{ document: unknown; cues: Cue[] }>>();
  // The cue writes, one after another.
  saving: Promise<void> = Promise.resolve();
  // What the cue list was last drawn from.
  signature = '';
  // The cue whose text takes the focus once the list is drawn again.
  focus: string | null = null;
}
