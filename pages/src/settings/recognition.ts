// The Overview's recognition card: whether the text model is in place, the
// last recognised text, and copying it to the clipboard again.
import { listen, type Json } from '../bridge';
import { h } from '../shared/dom';
import type { ControlContext } from './control-context';
import { text, type Language } from './texts';
import { errorText } from '../shared/error-text';

export interface ModelStatus {
  ready: boolean;
  directory: string;
}

export function modelStatusOf(value: Json | undefined): ModelStatus | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  return { ready: value.ready === true, directory: typeof value.directory === 'string' ? value.directory : '' };
}

export function groupText(value: Json | undefined, language: Language): string {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return text('textGroupEmpty', language);
  const items = typeof value.items === 'number' ? value.items : 0;
  const characters = typeof value.characters === 'number' ? value.characters : 0;
  return items === 0 ? text('textGroupEmpty', language)
    : text('textGroupCount', language).replace('{items}', String(items)).replace('{characters}', String(characters));
}

export function modelText(status: ModelStatus | undefined, language: Language): string {
  if (!status) return text('modelUnknown', language);
  // The model's folder is the program's own business (a build folder while
  // developing): the card says only whether text can be recognised.
  return text(status.ready ? 'modelReady' : 'modelMissing', language);
}

export function mountRecognition(slot: HTMLElement, ctx: ControlContext): void {
  const language = ctx.language;
  slot.classList.add('vx-recognition');
  const model = h('p', { class: 'vx-row-hint', id: 'model-status' });
  const last = h('p', { class: 'vx-last-result vx-mono', id: 'last-result' });
  const copy = h('button', { type: 'button', class: 'vx-button', id: 'copy-last-result', disabled: true }, text('copyAgain', language));
  copy.addEventListener('click', () => {
    // The native side tells of the copy itself; only a refusal is ours.
    void ctx.invoke('copy_last_result').catch((e) => ctx.notifyError(errorText(e)));
  });
  const group = h('span', { class: 'vx-row-hint', id: 'text-group' });
  const clear = h('button', { type: 'button', class: 'vx-button vx-button-quiet', id: 'text-group-clear', disabled: true }, text('textGroupClear', language));
  clear.addEventListener('click', () => void ctx.invoke('clear_group').catch((e) => ctx.notifyError(errorText(e))));
  slot.replaceChildren(model, h('div', { class: 'vx-row' },
    h('div', { class: 'vx-row-text' }, h('span', { class: 'vx-row-label' }, text('lastResult', language)), last), h('div', { class: 'vx-row-control' }, copy)),
  h('div', { class: 'vx-row' },
    h('div', { class: 'vx-row-text' }, h('span', { class: 'vx-row-label' }, text('textGroup', language)), group), h('div', { class: 'vx-row-control' }, clear)));
  const showGroup = (status: Json | undefined) => {
    group.textContent = groupText(status, language);
    clear.disabled = !(typeof status === 'object' && status !== null && !Array.isArray(status) && typeof status.items === 'number' && status.items > 0);
  };
  const refresh = () => {
    void ctx.invoke('get_model_status').then((s) => (model.textContent = modelText(modelStatusOf(s as Json), language)),
      () => (model.textContent = modelText(undefined, language)));
    void ctx.invoke('get_last_result').then((r) => {
      const has = typeof r === 'string' && r !== '';
      last.textContent = has ? r : text('noResultYet', language);
      last.classList.toggle('vx-muted', !has);
      copy.disabled = !has;
    }, () => undefined);
  };
  refresh();
  void ctx.invoke('get_group_status').then((s) => showGroup(s as Json), () => showGroup(undefined));
  // Each recognition into the group, and its clearing, from any window.
  const unlisten = listen('ocr-group-changed', (payload) => {
    if (!slot.isConnected) {
      void unlisten.then((off) => off());
      return;
    }
    const p = payload as { [key: string]: Json } | null;
    showGroup(p && typeof p === 'object' ? p.status : undefined);
    refresh();
  });
  // A recognition made while the window was away shows when it comes back.
  const onVisible = () => (slot.isConnected ? document.visibilityState === 'visible' && refresh() : document.removeEventListener('visibilitychange', onVisible));
  document.addEventListener('visibilitychange', onVisible);
}
