// The open Reels project as a participant of an update preparation: saved
// through the program's Reels owner at the revision the program expects.
import type { UpdateParticipant } from '../../shared/update-preparation';
import type { OpenReels, ReelsAgent } from '../agent/agent-reels';

export function openReelsOf(agent: ReelsAgent): OpenReels | null {
  try {
    return agent.openReels();
  } catch {
    return null;
  }
}

export function reelsParticipants(agent: ReelsAgent): UpdateParticipant[] {
  const open = openReelsOf(agent);
  if (!open) return [];
  return [
    {
      id: open.ownerId,
      revision: () => openReelsOf(agent)?.project.revision ?? 0,
      prepare: async ({ operationId, expectedRevision }) => {
        const now = openReelsOf(agent);
        if (!now || now.ownerId !== open.ownerId || now.project.revision !== expectedRevision) throw new Error('the Reels project moved on');
        await agent.invoke('reels_update_prepare', { ownerId: now.ownerId, operationId, generation: now.project.revision, project: now.project });
        return { savedRevision: now.project.revision };
      },
    },
  ];
}
