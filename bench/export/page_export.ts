// One export as the editor's dialog makes it with its default choices: the
// page's own request builder and start (GPU compositor first, Compatible
// when the orchestration refuses it), the program reached through
// vexlo-devtool, which stays until the job ends.
//   vite-node page_export.ts DEVTOOL DOCUMENT.json OUTPUT.mp4
// Prints {"seconds", "phase", "backend", "refusal", "error"} as one line.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { DIALOG_DEFAULTS, startExport } from '../../pages/src/nle/export/export';
import type { NleDocument } from '../../pages/src/nle/document/document';

const [devtool, documentPath, outputPath] = process.argv.slice(2);

// The bridge's shape: the reply, or the command's error text thrown.
async function invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    const out = execFileSync(devtool, ['call', command, '-'], { input: JSON.stringify(args ?? {}), maxBuffer: 64 << 20 });
    return JSON.parse(out.toString());
  } catch (error) {
    const e = error as { stdout?: Buffer; stderr?: Buffer };
    const said = `${e.stdout?.toString() ?? ''}${e.stderr?.toString() ?? ''}`.trim();
    // A job that ended other than completed is printed as its record.
    try {
      return JSON.parse(said);
    } catch {
      throw said.replace(/^vexlo-devtool: /, '');
    }
  }
}

// What the dialog's box shows on this machine: a graphics card's render
// node, or none.
function renderNode(): boolean {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
}
const hardwareAvailable = renderNode();

const doc = JSON.parse(readFileSync(documentPath, 'utf8')) as NleDocument;
const started = performance.now();
let line: Record<string, unknown>;
try {
  const { job, refusal } = await startExport(invoke, doc, { format: 'mp4', outputPath, ...DIALOG_DEFAULTS, hardware: hardwareAvailable, hardwareAvailable });
  line = { phase: job.phase, backend: job.backend, refusal, error: job.error ?? null };
} catch (error) {
  line = { phase: 'refused', backend: null, refusal: null, error: String(error) };
}
line = { seconds: (performance.now() - started) / 1000, ...line };
process.stdout.write(`${JSON.stringify(line)}\n`);
