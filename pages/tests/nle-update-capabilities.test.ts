import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { checkUpdateProtocol, speaksOurProtocol } from '../src/nle/document/update-capabilities';

describe('the document update protocol', () => {
  it.each([
    [{ snapshotBinding: true, version: 1 }, true],
    [{ snapshotBinding: true, version: '1' }, false],
    [{ snapshotBinding: false, version: 1 }, false],
    [{ version: 2, snapshotBinding: true }, false],
    [null, false],
  ])('%o is ours: %s', (reply, ours) => expect(speaksOurProtocol(reply)).toBe(ours));

  it('asks the program and refuses another protocol', async () => {
    const asked: string[] = [];
    await checkUpdateProtocol(fakeInvoke(async (command) => (asked.push(command), { snapshotBinding: true, version: 1 })));
    expect(asked).toEqual(['nle_update_capabilities']);
    await expect(checkUpdateProtocol(async () => ({ snapshotBinding: true, version: 2 }))).rejects.toThrow('another document update protocol');
  });
});
