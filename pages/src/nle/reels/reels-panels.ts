// The panels of an open Reels project: its recordings, the transcript (read,
// searched, corrected), the clean-up of pauses and filler words, and the
// captions with their style and featured words.
import { createCaptions, featureWord, styleCaptions } from '../agent/agent-captions';
import { removePauses, pausesOf } from '../agent/agent-pauses';
import { caseTranscript, commitReels, replaceInTranscript, transcribeReels, type OpenReels } from '../agent/agent-reels';
import { rippleDeleteRange } from '../document/document';
import { button, el, tip } from '../dom';
import { shownName } from '../document/shown-names';
import { timelineWords } from '../captions/caption-cues';
import { captionStyleOf } from './reels-rasters';
import { momentsPanel } from './reels-moments';
import { isRecording, overlaysPanel } from './reels-overlays';
import { fillerTokens, type Transcript } from './reels';
import { picked, type ReelsPanelHost } from './reels-panel-host';

function section(root: HTMLElement, title: string, id: string): HTMLElement {
  const box = el('section', 'nle-reels-panel', root);
  box.id = id;
  el('h2', '', box, title);
  return box;
}

export function reelsPanels(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const grid = el('div', 'nle-reels-grid', root);
  const left = el('div', 'nle-reels-column', grid);
  const right = el('div', 'nle-reels-column', grid);
  sourcesPanel(w, left, open);
  transcriptPanel(w, left, open);
  cleanupPanel(w, right, open);
  captionsPanel(w, right, open);
  overlaysPanel(w, right, open);
  momentsPanel(w, right, open);
}

function sourcesPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const box = section(root, w.t('sources'), 'nle-reels-sources');
  const list = el('ul', 'nle-reels-list', box);
  for (const asset of Object.values(open.project.working.assets)) {
    if (!isRecording(asset, open.projectPath)) continue;
    el('li', '', list, shownName(asset.name, w.language));
  }
}

async function listModels(w: ReelsPanelHost, select: HTMLSelectElement, start: HTMLButtonElement): Promise<void> {
  const models = (await w.agent.invoke('nle_get_caption_models', {})) as { id?: unknown; name?: unknown; downloaded?: unknown }[];
  const ready = (Array.isArray(models) ? models : []).filter((m) => m.downloaded === true && typeof m.id === 'string');
  select.replaceChildren(...ready.map((m) => {
    const o = el('option', '', undefined, String(m.name ?? m.id));
    o.value = String(m.id);
    return o;
  }));
  // Without a verified model the speech job can only refuse.
  start.disabled = ready.length === 0;
  if (ready.length === 0) {
    const none = el('option', '', select, w.t('noModel'));
    none.value = '';
    none.disabled = true;
  }
}

function transcriptPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const box = section(root, w.t('transcript'), 'nle-reels-transcript');
  const row = el('div', 'nle-reels-row', box);
  const model = el('select', 'nle-reels-input', row);
  model.id = 'nle-reels-model';
  model.setAttribute('aria-label', w.t('model'));
  const start = button('nle-primary', w.t('transcribe'), row, () =>
    void w.attempt(async () => {
      w.say(w.t('transcribing'));
      await transcribeReels(w.agent, { modelId: model.value });
    }),
  );
  start.id = 'nle-reels-transcribe';
  void listModels(w, model, start).catch((e) => w.refuse(e));
  const transcripts = Object.values(open.project.transcripts) as Transcript[];
  if (transcripts.length === 0) {
    el('p', 'nle-muted', box, w.t('noTranscript'));
    return;
  }
  const search = el('input', 'nle-reels-input', box);
  search.id = 'nle-reels-search';
  search.type = 'search';
  search.placeholder = w.t('search');
  search.setAttribute('aria-label', w.t('search'));
  search.value = picked.query;
  const count = el('span', 'nle-muted', box);
  const words = el('div', 'nle-reels-words', box);
  words.id = 'nle-reels-words';
  const mark = () => {
    picked.query = search.value;
    const q = search.value.trim().toLowerCase();
    let n = 0;
    for (const b of words.querySelectorAll<HTMLElement>('button')) {
      const hit = q !== '' && (b.textContent ?? '').toLowerCase().includes(q);
      b.classList.toggle('nle-reels-hit', hit);
      if (hit) n++;
    }
    count.textContent = q ? w.t('found', n) : '';
  };
  for (const t of transcripts)
    for (const k of t.tokens) {
      const b = button(k.id === picked.tokenId ? 'nle-reels-word nle-reels-picked' : 'nle-reels-word', k.text.trim(), words, () => {
        picked.tokenId = k.id;
        w.render();
      });
      b.dataset.tokenId = k.id;
      b.dataset.startUs = String(k.startUs);
    }
  search.addEventListener('input', mark);
  mark();
  wordEditor(w, box, transcripts);
  replaceRow(w, box, open);
}

function wordEditor(w: ReelsPanelHost, box: HTMLElement, transcripts: Transcript[]): void {
  const token = transcripts.flatMap((t) => t.tokens).find((k) => k.id === picked.tokenId);
  if (!token) return;
  const row = el('div', 'nle-reels-row', box);
  const input = el('input', 'nle-reels-input', row);
  input.id = 'nle-reels-word-text';
  input.value = token.text.trim();
  input.setAttribute('aria-label', w.t('editWord'));
  button('', w.t('editWord'), row, () =>
    void w.attempt(() =>
      commitReels(w.agent, (next) => {
        for (const t of Object.values(next.transcripts) as Transcript[])
          for (const k of t.tokens) if (k.id === token.id) k.text = input.value.trim() || k.text;
      }),
    ),
  ).id = 'nle-reels-word-save';
}

function replaceRow(w: ReelsPanelHost, box: HTMLElement, open: OpenReels): void {
  const row = el('div', 'nle-reels-row', box);
  const find = el('input', 'nle-reels-input', row);
  find.placeholder = w.t('search');
  find.setAttribute('aria-label', w.t('search'));
  const to = el('input', 'nle-reels-input', row);
  to.placeholder = w.t('replaceWith');
  to.setAttribute('aria-label', w.t('replaceWith'));
  button('', w.t('replace'), row, () =>
    void w.attempt(async () => {
      const r = await replaceInTranscript(w.agent, { expectedRevision: open.project.revision, find: find.value, replace: to.value });
      w.say(w.t('replaced', r.replaced));
    }),
  );
  const cases = el('div', 'nle-reels-row', box);
  for (const [mode, key] of [['sentence', 'caseSentence'], ['lower', 'caseLower'], ['upper', 'caseUpper']] as const)
    button('', w.t(key), cases, () => void w.attempt(() => caseTranscript(w.agent, { expectedRevision: w.agent.openReels().project.revision, mode })));
}

function cleanupPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const box = section(root, w.t('cleanup'), 'nle-reels-cleanup');
  const row = el('div', 'nle-reels-row', box);
  const found = el('span', 'nle-muted', box);
  found.id = 'nle-reels-pauses';
  button('', w.t('findPauses'), row, () =>
    void w.attempt(async () => {
      const p = pausesOf(w.agent, {});
      found.textContent = w.t('pausesFound', p.total) + p.pauses.map((x) => ` ${(x.startUs / 1e6).toFixed(2)}–${(x.endUs / 1e6).toFixed(2)} s`).join(',');
    }),
  ).id = 'nle-reels-find-pauses';
  button('', w.t('removePauses'), row, () =>
    void w.attempt(async () => {
      const r = await removePauses(w.agent, { expectedRevision: open.project.revision });
      w.say(w.t('pausesRemoved', r.removed));
    }),
  ).id = 'nle-reels-remove-pauses';
  button('', w.t('removeFillers'), row, () => void w.attempt(() => removeFillers(w)));
}

// Each filler word's range of the working timeline taken out, the last first.
async function removeFillers(w: ReelsPanelHost): Promise<void> {
  const { project } = w.agent.openReels();
  const ranges = (Object.values(project.transcripts) as Transcript[]).flatMap((t) => {
    const fillers = new Set(fillerTokens(t).map((k) => k.id));
    return timelineWords(project.working, t).filter((x) => fillers.has(x.token.id));
  });
  if (ranges.length > 0)
    await commitReels(w.agent, (next) => {
      next.working = ranges
        .sort((a, b) => b.startUs - a.startUs)
        .reduce((doc, x) => rippleDeleteRange(doc, x.startUs, x.endUs), next.working);
    });
  w.say(w.t('fillersRemoved', ranges.length));
}

function captionsPanel(w: ReelsPanelHost, root: HTMLElement, open: OpenReels): void {
  const box = section(root, w.t('captions'), 'nle-reels-captions');
  const row = el('div', 'nle-reels-row', box);
  const make = button('nle-primary', w.t('makeCaptions'), row, () =>
    void w.attempt(async () => {
      const r = await createCaptions(w.agent, { expectedRevision: open.project.revision });
      w.say(w.t('captionsMade', r.cueCount));
    }),
  );
  make.id = 'nle-reels-make-captions';
  // Captions are made from the transcript: until there is one the button
  // is greyed and says why.
  if (Object.keys(open.project.transcripts).length === 0) {
    make.disabled = true;
    tip(row, w.t('captionsNeedTranscript'));
    el('span', 'nle-muted', row, w.t('captionsNeedTranscript')).id = 'nle-reels-captions-why';
  }
  if (!open.project.captions) return;
  const style = captionStyleOf(open.project);
  const change = (s: Record<string, unknown>) =>
    void w.attempt(() => styleCaptions(w.agent, { expectedRevision: w.agent.openReels().project.revision, style: s }));
  const styles = el('div', 'nle-reels-row', box);
  const position = el('select', 'nle-reels-input', styles);
  position.setAttribute('aria-label', w.t('position'));
  for (const p of ['top', 'middle', 'bottom'] as const) {
    const o = el('option', '', position, w.t(p));
    o.value = p;
  }
  position.value = style.position;
  position.addEventListener('change', () => change({ position: position.value }));
  const size = el('input', 'nle-reels-input nle-reels-narrow', styles);
  size.type = 'number';
  size.min = '12';
  size.max = '300';
  size.value = String(style.fontSize);
  size.setAttribute('aria-label', w.t('fontSize'));
  size.addEventListener('change', () => change({ fontSize: Math.round(Number(size.value)) }));
  const color = el('input', 'nle-reels-input nle-reels-narrow', styles);
  color.type = 'color';
  color.value = style.color;
  color.setAttribute('aria-label', w.t('color'));
  color.addEventListener('change', () => change({ color: color.value }));
  const upper = el('label', 'nle-reels-check', styles);
  const box2 = el('input', '', upper);
  box2.type = 'checkbox';
  box2.checked = style.uppercase;
  upper.append(w.t('uppercase'));
  box2.addEventListener('change', () => change({ uppercase: box2.checked }));
  if (picked.tokenId) {
    const featured = ((open.project.captions as { featured?: { tokenId?: string }[] }).featured ?? []).some((f) => f.tokenId === picked.tokenId);
    const b = button(featured ? 'nle-reels-picked' : '', w.t('feature'), box, () =>
      void w.attempt(() => featureWord(w.agent, { expectedRevision: w.agent.openReels().project.revision, tokenId: picked.tokenId, featured: !featured })),
    );
    b.setAttribute('aria-pressed', String(featured));
  }
}
