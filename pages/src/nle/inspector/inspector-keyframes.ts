// A keyframe lane under one animatable parameter: its keyframes over the
// clip's length, a button that keys or un-keys the playhead's time, and for
// the chosen keyframe its interpolation. A keyframe is moved by dragging it
// or with the arrow keys (a frame, ten with Shift) and removed with Delete.
import type { NleDocument, Obj } from '../document/document';
import { button, el, timecode } from '../dom';
import { effectText, nameText } from '../effects/effects-texts';
import { deleteKeyframe, INTERPOLATIONS, keyframesOf, moveKeyframe, setInterpolation, setKeyframe } from '../effects/keyframes';
import type { Language } from '../texts';

export interface LaneContext {
  clipId: string;
  clipStartUs: number;
  durationUs: number;
  fps: number;
  language: Language;
  effect: Obj;
  property: string;
  label: string;
  edit(apply: (doc: NleDocument) => NleDocument): void;
  seek(us: number): void;
  refuse(message: string): void;
  valueAtPlayhead(): number;
  localPlayhead(): number;
}

interface Chosen {
  effectId: string;
  property: string;
  timeUs: number;
}

export class KeyframeLane {
  private chosen: Chosen | null = null;
  // The keyframe whose button had the keyboard, so it keeps it after the edit.
  private refocus: Chosen | null = null;

  // Draws the lane; what it gives back moves its playhead mark and the
  // key button's state as the playhead moves.
  render(form: HTMLElement, row: HTMLElement, ctx: LaneContext): () => void {
    const effectId = String(ctx.effect.id);
    const keys = keyframesOf(ctx.effect, ctx.property);
    const here = keys.find((k) => k.timeUs === ctx.localPlayhead());
    const t = (key: Parameters<typeof effectText>[0], n?: string) => effectText(key, ctx.language, n);
    const toggle = button(
      `nle-small nle-key-toggle${here ? ' nle-keyed' : ''}`,
      '◆',
      row,
      () => {
        const at = ctx.localPlayhead();
        if (keys.some((k) => k.timeUs === at)) ctx.edit((d) => deleteKeyframe(d, ctx.clipId, effectId, ctx.property, at));
        else ctx.edit((d) => setKeyframe(d, ctx.clipId, effectId, ctx.property, at, ctx.valueAtPlayhead()));
        this.chosen = { effectId, property: ctx.property, timeUs: at };
      },
      t(here ? 'keyframeRemove' : 'keyframeAdd', ctx.label),
    );
    toggle.dataset.focusKey = `${effectId}:${ctx.property}:key`;
    const followToggle = () => toggle.classList.toggle('nle-keyed', keys.some((k) => k.timeUs === ctx.localPlayhead()));
    if (keys.length === 0) return followToggle;
    const laneRow = el('div', 'nle-key-lane-row', form);
    laneRow.dataset.param = ctx.property;
    const lane = el('div', 'nle-key-lane', laneRow);
    lane.setAttribute('role', 'group');
    lane.setAttribute('aria-label', t('keyframeLane', ctx.label));
    const at = (us: number) => `${(100 * us) / Math.max(1, ctx.durationUs)}%`;
    const playhead = el('span', 'nle-key-playhead', lane);
    playhead.style.left = at(ctx.localPlayhead());
    const follow = () => {
      playhead.style.left = at(ctx.localPlayhead());
      followToggle();
    };
    const frame = Math.round(1_000_000 / ctx.fps);
    const mine = (c: Chosen | null, timeUs: number) => !!c && c.effectId === effectId && c.property === ctx.property && c.timeUs === timeUs;
    let focusThis: HTMLElement | null = null;
    for (const k of keys) {
      const diamond = button('nle-key', '◆', lane, () => {
        this.chosen = { effectId, property: ctx.property, timeUs: k.timeUs };
        ctx.seek(ctx.clipStartUs + k.timeUs);
      }, t('keyframeAt', `${timecode(ctx.clipStartUs + k.timeUs, ctx.fps)} = ${String(k.value)}`));
      diamond.style.left = at(k.timeUs);
      diamond.dataset.timeUs = String(k.timeUs);
      if (mine(this.chosen, k.timeUs)) diamond.classList.add('nle-selected');
      if (mine(this.refocus, k.timeUs)) focusThis = diamond;
      const move = (to: number) => {
        const target = Math.max(0, Math.min(ctx.durationUs, to));
        if (keys.some((x) => x.timeUs === target && x !== k)) return ctx.refuse(t('keyframeTaken'));
        this.chosen = this.refocus = { effectId, property: ctx.property, timeUs: target };
        ctx.edit((d) => moveKeyframe(d, ctx.clipId, effectId, ctx.property, k.timeUs, target, ctx.durationUs));
      };
      diamond.addEventListener('keydown', (e) => {
        let handled = true;
        if (e.key === 'Delete' || e.key === 'Backspace') ctx.edit((d) => deleteKeyframe(d, ctx.clipId, effectId, ctx.property, k.timeUs));
        else if (e.key === 'ArrowLeft') move(k.timeUs - frame * (e.shiftKey ? 10 : 1));
        else if (e.key === 'ArrowRight') move(k.timeUs + frame * (e.shiftKey ? 10 : 1));
        else handled = false;
        // The editor's own keys (Delete removes clips) must not see it.
        if (handled) {
          e.preventDefault();
          e.stopPropagation();
        }
      });
      diamond.addEventListener('mousedown', (e) => this.drag(e, lane, diamond, ctx, (us) => move(us), k.timeUs));
    }
    if (focusThis) {
      this.refocus = null;
      queueMicrotask(() => focusThis?.focus());
    }
    const chosen = keys.find((k) => mine(this.chosen, k.timeUs));
    if (!chosen) return follow;
    const select = el('select', 'nle-key-interpolation', laneRow);
    select.setAttribute('aria-label', t('interpolation'));
    select.dataset.focusKey = `${effectId}:${ctx.property}:interpolation`;
    for (const name of INTERPOLATIONS) el('option', '', select, nameText(name, ctx.language)).value = name;
    select.value = INTERPOLATIONS.includes(chosen.interpolation as never) ? chosen.interpolation : 'linear';
    select.addEventListener('change', () =>
      ctx.edit((d) => setInterpolation(d, ctx.clipId, effectId, ctx.property, chosen.timeUs, select.value)),
    );
    return follow;
  }

  private drag(e: MouseEvent, lane: HTMLElement, diamond: HTMLElement, ctx: LaneContext, done: (us: number) => void, from: number): void {
    if (e.button !== 0) return;
    const box = lane.getBoundingClientRect();
    const startX = e.clientX;
    const toUs = (x: number) => Math.round(((x - box.left) / Math.max(1, box.width)) * ctx.durationUs);
    const onMove = (ev: MouseEvent) => (diamond.style.left = `${Math.max(0, Math.min(box.width, ev.clientX - box.left))}px`);
    const up = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', up);
      // A press without a move is a click, handled as one.
      if (Math.abs(ev.clientX - startX) > 2 && toUs(ev.clientX) !== from) done(toUs(ev.clientX));
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', up);
  }
}
