// A case's stand-in for the bridge's call, handed to a port where the page
// hands the bridge's own: it answers as the case needs, so its replies are
// not the table's and the port's typing is left to the page's own calls.
import type { CommandName, Invoker } from '../src/bridge';

export function fakeInvoke(answer: (command: CommandName, args: Record<string, unknown>) => unknown): Invoker {
  return answer as unknown as Invoker;
}
