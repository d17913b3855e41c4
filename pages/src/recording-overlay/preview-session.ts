// The camera preview window's hold on its session: which offer it follows
// (an earlier session's messages are ignored), its answer, and an update's
// close and rollback of the preview. The picture itself comes from the
// native camera; the offer and answer still order the sessions.
import { NATIVE_PICTURE_SDP, closeRequestOf, type UpdateCloseRequest } from './camera';
import type { CommandName, Invoker } from '../bridge';
import { errorText } from '../shared/error-text';

export interface PreviewSessionPorts {
  invoke: Invoker;
  emit(event: string, payload: unknown): void;
  log(message: string): void;
  // Starts following the picture of `sessionId`.
  follow(sessionId: number): void;
  // Ends the current session and lets go of its picture.
  end(): void;
}

const sessionOf = (payload: unknown): number | null => {
  const id = typeof payload === 'object' && payload !== null ? (payload as { sessionId?: unknown }).sessionId : undefined;
  return typeof id === 'number' && Number.isInteger(id) && id > 0 ? id : null;
};

export class PreviewSession {
  session = 0;
  private freeze: UpdateCloseRequest | null = null;

  constructor(private readonly ports: PreviewSessionPorts) {}

  get frozen(): boolean {
    return this.freeze !== null;
  }

  // Whether a message of `payload`'s session is for an earlier one.
  stale(payload: unknown): boolean {
    const id = sessionOf(payload);
    return id === null || id < this.session;
  }

  // An offer from the bar: a newer session replaces the current one and is
  // answered; an earlier one, or any during an update close, is ignored.
  offer(payload: unknown): boolean {
    const id = sessionOf(payload);
    if (id === null || id < this.session || this.freeze) return false;
    if (id !== this.session) {
      if (this.session !== 0) this.ports.end();
      this.session = id;
      this.ports.follow(id);
    }
    this.ports.emit('recording-camera-preview-answer', { sessionId: id, sdp: NATIVE_PICTURE_SDP });
    return true;
  }

  // "recording-camera-preview-stop" for this session, or without one.
  stop(payload: unknown): boolean {
    const id = sessionOf(payload);
    if (id !== null && id !== this.session) return false;
    this.session = id ?? this.session;
    this.ports.end();
    return true;
  }

  async updateClose(payload: unknown): Promise<boolean> {
    const request = closeRequestOf(payload);
    if (!request) return false;
    try {
      await this.ports.invoke('recording_webcam_update_close_validate', { ...request });
      this.freeze = request;
      this.ports.end();
      await this.ports.invoke('recording_webcam_update_close_receipt', { ...request });
      return true;
    } catch (error) {
      if (this.freeze === request) this.freeze = null;
      this.ports.log(`camera preview update close not confirmed: ${errorText(error)}`);
      return false;
    }
  }

  async updateRollback(payload: unknown): Promise<boolean> {
    const request = closeRequestOf(payload);
    const held = this.freeze;
    if (!request || !held || request.operation !== held.operation || request.generation !== held.generation) return false;
    try {
      await this.ports.invoke('recording_webcam_update_rollback_validate', { ...request });
      this.freeze = null;
      await this.ports.invoke('recording_webcam_update_rollback_receipt', { ...request });
      return true;
    } catch (error) {
      this.ports.log(`camera preview update rollback not confirmed: ${errorText(error)}`);
      return false;
    }
  }
}
