// A page that exercises every road of the bridge and reports what it saw
// through `bridge_test_report`, so a native test can check the whole round
// trip in a real web view.
import { bridge, emit, listen, type Json } from './bridge';
import { describeReply } from './bridge-test-report';

// The web host's bridge test registers commands of its own, which the
// program's table does not have: this page calls them by their plain names.
const invoke = (command: string, args: Record<string, unknown> = {}) => bridge().invoke(command, args);
const invokeRaw = (command: string, bytes: Uint8Array, headers: Record<string, string> = {}) =>
  bridge().invokeRaw(command, bytes, headers);

const log = document.getElementById('log');

async function report(step: string, value: Json): Promise<void> {
  if (log) log.textContent += `${step}: ${JSON.stringify(value)}\n`;
  await invoke('bridge_test_report', { step, value });
}

async function settle(step: string, work: () => Promise<unknown>): Promise<void> {
  try {
    await report(step, { ok: true, value: describeReply(await work()) });
  } catch (error) {
    await report(step, { ok: false, value: describeReply(error) });
  }
}

async function run(): Promise<void> {
  const styles = [...document.querySelectorAll('style')].map((style) => style.nonce ?? '');
  await listen('bridge-test-ping', (payload) => {
    void report('event', payload).then(() => emit('bridge-test-pong', payload));
  });
  await settle('echo', () => invoke('bridge_test_echo', { text: 'hello', count: 7 }));
  await settle('label', () => invoke('bridge_test_main_only'));
  await settle('unknown', () => invoke('bridge_test_no_such_command'));
  await settle('bytes', () => invoke('bridge_test_bytes'));
  // A body large enough to come as shared memory: its length and the first
  // byte that is not where it belongs (-1: none).
  await report('sharedBodies', (window as { __VEXLO_SHARED_BODIES__?: boolean }).__VEXLO_SHARED_BODIES__ === true);
  await settle('large', async () => {
    const bytes = new Uint8Array((await invokeRaw('bridge_test_large', new Uint8Array(0))) as ArrayBuffer);
    const wrong = bytes.findIndex((b, i) => b !== ((i * 7 + Math.floor(i / 251)) & 0xff));
    return { length: bytes.length, wrong };
  });
  await settle('raw', () =>
    invokeRaw('bridge_test_raw', new Uint8Array([1, 2, 3, 250]), { 'x-vexlo-test-position': '42' }),
  );
  // The inline style applies only when its nonce matches the served policy,
  // and the inline script runs only when its digest is in it.
  await report('policy', {
    styles: styles.length,
    nonced: styles.every((nonce) => nonce.length > 0),
    styleApplied: getComputedStyle(document.body).marginTop === '0px',
    inlineScriptRan: (window as { __VEXLO_BRIDGE_CHECK_INLINE__?: boolean }).__VEXLO_BRIDGE_CHECK_INLINE__ === true,
  });
  await report('ready', { href: location.href });
}

void run().catch((error) => report('failed', describeReply(error)).catch(() => undefined));
