// A case's stand-in for the Reels workspace's agent: the bridge's call is
// the case's own, a job comes back as it was handed, the open project is
// the one last set (`open`, which the case may set itself), asking for it
// while none is open is refused, and no resource is published.
import type { OpenReels, ReelsAgent } from '../src/nle/agent/agent-reels';

export interface FakeReelsAgent extends ReelsAgent {
  open: OpenReels | null;
}

export function fakeReelsAgent(invoke: ReelsAgent['invoke'], open: OpenReels | null = null): FakeReelsAgent {
  const agent: FakeReelsAgent = {
    open,
    invoke,
    waitForJob: async (job) => job,
    openReels: () => {
      if (!agent.open) throw new Error('none');
      return agent.open;
    },
    setReels: async (o) => void (agent.open = o),
    readResource: async () => null,
  };
  return agent;
}
