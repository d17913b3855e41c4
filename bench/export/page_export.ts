// One export as the editor's dialog makes it with its default choices: the
// page's own request builder and start (GPU compositor first, Compatible
// when the orchestration refuses it), the program reached through
// vexlo-devtool, which stays until the job ends.
//   vite-node page_export.ts DEVTOOL DOCUMENT.json OUTPUT.mp4
// The document's files and the output are given to the tool as the person
// gives them to the window (its media and export choosers). Prints
// {"seconds", "phase", "backend", "refusal", "error"} as one line.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { DIALOG_DEFAULTS, startExport } from '../../pages/src/nle/export/export';
import type { NleDocument } from '../../pages/src/nle/document/document';

const [devtool, documentPath, outputPath] = process.argv.slice(2);

const doc = JSON.parse(readFileSync(documentPath, 'utf8')) as NleDocument;

// What the person gave the editor's window before exporting: each of the
// document's files, chosen in its media chooser, and the output, chosen in
// its export chooser. Without them the program refuses the export's files
// as it would a page's that was never given them.
function givenFiles(): string[] {
  const given: string[] = [];
  for (const asset of Object.values((doc.assets ?? {}) as Record<string, { location?: { path?: unknown } }>)) {
    const path = asset?.location?.path;
    if (typeof path === 'string' && !given.includes(path)) given.push(path);
  }
  return [...given.flatMap((path) => ['--admit', path]), '--export-to', outputPath];
}
const given = givenFiles();

// A job's record (what the tool prints when the job ended other than
// completed), as opposed to a refusal.
function isJobRecord(value: unknown): boolean {
  return typeof value === 'object' && value !== null && typeof (value as { phase?: unknown }).phase === 'string';
}

// The bridge's shape: the reply, or the command's refusal thrown as the page
// receives it (the refusal's record when it is one, else its text).
async function invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    const out = execFileSync(devtool, ['call', command, '-', ...given], { input: JSON.stringify(args ?? {}), maxBuffer: 64 << 20 });
    return JSON.parse(out.toString());
  } catch (error) {
    const e = error as { stdout?: Buffer; stderr?: Buffer };
    const said = `${e.stdout?.toString() ?? ''}${e.stderr?.toString() ?? ''}`.trim();
    let record: unknown;
    try {
      record = JSON.parse(said);
    } catch {
      throw said.replace(/^vexlo-devtool: /, '');
    }
    // A job that ended other than completed is printed as its record: the
    // export started, and its end is the reply.
    if (isJobRecord(record)) return record;
    throw record;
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
