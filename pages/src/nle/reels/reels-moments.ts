// Moments of a Reels project: cut from a range of the working timeline, and
// exported one by one as "<name>.mp4" into the folder the user chose, with
// the captions drawn into the picture.
import { executeReels, momentExportRequest, type Job, type OpenReels } from '../agent/agent-reels';
import { frameRateOf, sequenceEnd } from '../document/document';
import { button, el, parseTimecode, timecode } from '../dom';
import { momentFileName, type Moment } from './reels';
import { canvasPainter } from './reels-rasters';
import type { ReelsPanelHost } from './reels-panel-host';
import { jobOf } from '../jobs/job-reply';
import { askReplace, baseName } from '../export/export-question';

// The folder moments go to, chosen once for the window.
let exportFolder: string | null = null;
// Moments exporting now, and until when a sentence told beside a running
// export keeps the status line: its progress words wait, so the person can
// read why the further export did not start.
let exporting = 0;
let toldUntil = 0;
const kToldMs = 5000;

export function momentsPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const box = el('section', 'nle-reels-panel', root);
  box.id = 'nle-reels-moments';
  el('h2', '', box, w.t('moments'));
  const rate = frameRateOf(open.project.working);
  const fps = rate.numerator / rate.denominator;
  const row = el('div', 'nle-reels-row', box);
  const name = el('input', 'nle-reels-input', row);
  name.id = 'nle-reels-moment-name';
  name.value = `${w.t('momentName')} ${open.project.moments.length + 1}`;
  name.setAttribute('aria-label', w.t('momentName'));
  const from = el('input', 'nle-reels-input nle-reels-narrow', row);
  from.id = 'nle-reels-moment-from';
  from.value = timecode(0, fps);
  from.setAttribute('aria-label', w.t('from'));
  const to = el('input', 'nle-reels-input nle-reels-narrow', row);
  to.id = 'nle-reels-moment-to';
  to.value = timecode(sequenceEnd(open.project.working), fps);
  to.setAttribute('aria-label', w.t('to'));
  button('', w.t('cutMoment'), row, () =>
    void w.attempt(async () => {
      const startUs = parseTimecode(from.value, fps);
      const endUs = parseTimecode(to.value, fps);
      if (startUs === null || endUs === null) throw new Error(w.t('badRange'));
      await executeReels(w.agent, {
        expectedRevision: open.project.revision,
        actions: [{ type: 'createMoment', name: name.value.trim(), startUs, endUs: Math.min(endUs, sequenceEnd(open.project.working)) }],
      });
    }),
  ).id = 'nle-reels-cut';
  const folderRow = el('div', 'nle-reels-row', box);
  // The folder by its own name: where it lies on the disk is no word for
  // the screen.
  const folderText = el('span', 'nle-muted', undefined, exportFolder ? folderName(exportFolder) : w.t('noFolder'));
  folderText.id = 'nle-reels-export-folder';
  button('', w.t('exportFolder'), folderRow, () =>
    void w.attempt(async () => {
      const chosen = await w.agent.invoke('nle_reels_choose_export_directory', {});
      if (typeof chosen === 'string') folderText.textContent = folderName((exportFolder = chosen));
    }),
  ).id = 'nle-reels-choose-export';
  folderRow.append(folderText);
  const list = el('ul', 'nle-reels-list', box);
  if (open.project.moments.length === 0) el('li', 'nle-muted', list, w.t('noMoments'));
  for (const m of open.project.moments) {
    const li = el('li', 'nle-reels-moment', list);
    el('span', '', li, `${m.name} · ${w.seconds(sequenceEnd(m.document))}`);
    button('nle-primary', w.t('exportMoment'), li, () => void w.attempt(() => exportMoment(w, m))).dataset.momentId = m.id;
    button('', w.t('deleteMoment'), li, () =>
      void w.attempt(() => executeReels(w.agent, { expectedRevision: w.agent.openReels().project.revision, actions: [{ type: 'deleteMoment', momentId: m.id }] })),
    );
  }
}

// The moment through the program's GPU compositor route, which alone draws
// caption pictures; a file of the same name is replaced on the person's word.
export async function exportMoment(w: ReelsPanelHost, moment: Moment): Promise<void> {
  // No folder yet: ask for it, as the chooser beside the list would.
  if (!exportFolder) {
    const chosen = await w.agent.invoke('nle_reels_choose_export_directory', {});
    if (typeof chosen !== 'string') return w.say(w.t('needExportFolder'));
    exportFolder = chosen;
    const shown = document.getElementById('nle-reels-export-folder');
    if (shown) shown.textContent = folderName(chosen);
  }
  const { project } = w.agent.openReels();
  const outputPath = `${exportFolder.replace(/\/+$/, '')}/${momentFileName(moment.name)}`;
  // A moment of that name already there is replaced only when the person
  // says so, as in the export dialog.
  const answer = await askReplace(w.agent.invoke, document.body, w.language, outputPath);
  if (answer === null) return;
  const request = momentExportRequest(project, moment.document, 'balanced', outputPath, canvasPainter);
  // Beside a running export, its words and bar stay until this one starts.
  const alongside = exporting > 0;
  if (!alongside) {
    w.say(w.t('exporting', moment.name));
    w.progress(0);
  }
  let started: Job;
  try {
    started = jobOf<Job>(await w.agent.invoke('nle_start_export', { request, replaceExisting: answer === 'replace' }));
  } catch (error) {
    if (alongside) toldUntil = Date.now() + kToldMs;
    else w.progress(null);
    throw error;
  }
  exporting += 1;
  try {
    const job = await w.agent.waitForJob(started, (running) => {
      const share = jobShare(running);
      w.progress(share);
      if (Date.now() >= toldUntil) w.say(w.t('exportShare', `${moment.name} · ${Math.floor(share * 100)}`));
    });
    // The failure's sentence is the status line's; its own text waits
    // under Details.
    if (job.phase !== 'completed') throw new Error(job.error ?? job.phase);
    const written = job.outputPath ?? outputPath;
    // The file by its name; where it lies, behind Details and in its folder.
    w.tell(w.t('exported', baseName(written)), written, {
      label: w.t('showInFolder'),
      run: () => void w.attempt(() => w.agent.invoke('nle_reveal_export', { jobId: job.jobId })),
    });
  } finally {
    exporting -= 1;
    if (exporting === 0) w.progress(null);
  }
}

// A folder's own name ("/" for the root).
export function folderName(path: string): string {
  return baseName(path.replace(/\/+$/, '')) || '/';
}

// The share of a job done, 0 to 1.
export function jobShare(running: Job): number {
  const job = running as Job & { completed?: unknown; total?: unknown };
  const done = typeof job.completed === 'number' ? job.completed : 0;
  const total = typeof job.total === 'number' ? job.total : 0;
  return total > 0 ? Math.min(1, Math.max(0, done / total)) : 0;
}
