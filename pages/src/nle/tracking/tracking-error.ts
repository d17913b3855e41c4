// How a tracking run fails: in a sentence, with the code an agent's
// tracking.track is answered with (one of the codes the editor answers
// every agent method with).
export type TrackingCode = 'NOT_FOUND' | 'BUSY' | 'UNAVAILABLE' | 'INTERNAL';

// A run that could not be made, said in a sentence; `code` is the agent's.
export class TrackingError extends Error {
  constructor(
    message: string,
    readonly code: TrackingCode,
  ) {
    super(message);
  }
}
// The person's own stop of a run, told apart by its class, never by its words.
export class TrackingCancelled extends TrackingError {
  constructor() {
    super('The tracking run was cancelled', 'UNAVAILABLE');
  }
}
