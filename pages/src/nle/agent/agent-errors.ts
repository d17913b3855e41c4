// The codes the editor answers an agent with, and their standard messages.

const MESSAGES: Record<string, string> = {
  INVALID_REQUEST: 'The request or one of its commands is malformed',
  SCOPE_MISMATCH: 'A command targets another sequence or document',
  REVISION_CONFLICT: 'The document changed; read editor.state and retry with the current revision',
  OPERATION_CONFLICT: 'operationId was already used with a different payload',
  BUSY: 'The editor is busy with another edit',
  LOCKED: 'An affected track is locked',
  NOT_FOUND: 'A referenced track, clip, effect or asset does not exist',
  COMMAND_REJECTED: 'The edit was rejected by document validation',
  SESSION_LIMIT: 'Operation receipt capacity is exhausted for this session',
  INVALID_RANGE: 'The range is outside the timeline',
  EMPTY_RANGE: 'The range contains no clips',
  UNSUPPORTED_EDIT: 'Split animated or transition clips explicitly first',
  INVALID_PROJECT: 'The resulting project is invalid',
  UNSUPPORTED_MODE: 'This method is available only in Reels mode',
  UNKNOWN_METHOD: 'Unknown method',
};

export class AgentError extends Error {
  constructor(readonly code: string, message = MESSAGES[code] ?? code) {
    super(message);
    this.name = 'AgentError';
  }
}


// A parameter read as the text a native command takes: the parameter checks
// leave one that is neither an id nor an integer as any value.
export function textParam(p: Record<string, unknown>, name: string): string {
  const v = p[name];
  if (typeof v !== 'string') throw new AgentError('INVALID_REQUEST', `${name} must be a string`);
  return v;
}
