// The quick-access page's states and timing: opening and closing the ring
// around the native resize hand-off, dragging the orb, the idle fade and the
// hiding at a docked edge. It talks to the native side through `invoke` and
// to the drawing through `QuickView`; tests hand in both.
import type { Json, CommandName, Invoker } from '../bridge';
import {
  DEFAULT_LAYOUT, DEFAULT_PAYLOAD, THEME_KEY, actionDisabled, clampOpacity, layoutOf, payloadOf, resolveTheme,
  sameActions, type Layout, type Payload,
} from './model';
import { errorText } from '../shared/error-text';

export type State = 'collapsed' | 'opening' | 'expanded' | 'closing';

export const TIMING = {
  hoverOpen: 150,
  ctrlHoverOpen: 90,
  dockedOpenWait: 520,
  closeAfterLeave: 320,
  closeWait: 580,
  idleAfter: 1800,
  dragHold: 300,
  dragDistance: 5,
  clickQuietAfterDrag: 520,
  dragSettle: 120,
  tooltip: 680,
  ringFade: 520,
  dockHide: { collapse: 220, load: 500, leave: 230, drag: 420, native: 180 },
} as const;

export interface QuickView {
  // The whole page again: language, ring, layout, opacity and states.
  render(payload: Payload, layout: Layout, state: State, animateRing: boolean): void;
  state(state: State, dragging: boolean): void;
  layout(layout: Layout): void;
  idle(idle: boolean, opacity: number): void;
  dockHidden(hidden: boolean): void;
  surfaceHidden(hidden: boolean): void;
  hideTooltip(): void;
  error(message: string | null): void;
  pointerInside(): boolean;
  theme(theme: 'dark' | 'light'): void;
}

export interface QuickHost {
  invoke: Invoker;
  frame(): Promise<void>;
  prefersDark(): boolean;
  store?: { setItem(key: string, value: string): void };
}

export class QuickOverlay {
  payload: Payload = DEFAULT_PAYLOAD;
  layout: Layout = DEFAULT_LAYOUT;
  state: State = 'collapsed';
  dragging = false;
  hovered = false;
  private built = false;
  private generation = 0;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private sleepers = new Set<() => void>();
  private openTimer: ReturnType<typeof setTimeout> | undefined;
  private closeTimer: ReturnType<typeof setTimeout> | undefined;
  private idleTimer: ReturnType<typeof setTimeout> | undefined;
  private dockTimer: ReturnType<typeof setTimeout> | undefined;
  private clicksQuietUntil = 0;
  private press: { x: number; y: number; timer: ReturnType<typeof setTimeout> } | undefined;

  constructor(private readonly host: QuickHost, private readonly view: QuickView, private readonly now = () => Date.now()) {}

  // ---- payload --------------------------------------------------------------

  async refresh(): Promise<void> {
    let next = this.payload;
    try {
      next = payloadOf((await this.host.invoke('get_quick_overlay_payload')) as Json, this.payload);
    } catch {
      // Keep what was held.
    }
    const theme = resolveTheme(next.interfaceTheme, this.host.prefersDark());
    this.view.theme(theme);
    try {
      this.host.store?.setItem(THEME_KEY, theme);
    } catch {
      // The hand-off page then follows the system.
    }
    const animate = this.built && !sameActions(this.payload.actions, next.actions);
    this.payload = next;
    this.layout = next.layout;
    this.view.render(this.payload, this.layout, this.state, animate);
    if (!this.built) {
      this.built = true;
      this.scheduleDockHide(TIMING.dockHide.load);
    }
    this.scheduleIdle();
  }

  // The native side's layout hook: laid over the current layout.
  applyLayoutHook(record: Json, animate: boolean): void {
    this.layout = layoutOf(record, this.layout);
    if (animate) this.view.render(this.payload, this.layout, this.state, true);
    else this.view.layout(this.layout);
  }

  previewOpacity(value: Json): void {
    this.payload = { ...this.payload, opacity: clampOpacity(value, this.payload.opacity) };
    this.scheduleIdle();
  }

  videoPhase(payload: Json): void {
    const phase = typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? payload.phase : undefined;
    if (typeof phase !== 'string') return;
    this.payload = { ...this.payload, videoPhase: phase };
    this.view.render(this.payload, this.layout, this.state, false);
  }

  isDisabled(action: string): boolean {
    return actionDisabled(action, this.payload.videoPhase);
  }

  // ---- pointer and keys -----------------------------------------------------

  pointerEnter(ctrl: boolean): void {
    this.hovered = true;
    this.clear('closeTimer');
    this.clear('dockTimer');
    this.view.dockHidden(false);
    this.setIdle(false);
    if (this.state !== 'collapsed') return;
    if (this.payload.activation === 'hover') this.armOpen(TIMING.hoverOpen);
    else if (this.payload.activation === 'ctrlHover' && ctrl) this.armOpen(TIMING.ctrlHoverOpen);
  }

  pointerMove(ctrl: boolean, screenX: number, screenY: number): void {
    if (this.press && Math.hypot(screenX - this.press.x, screenY - this.press.y) > TIMING.dragDistance) void this.startDrag();
    if (this.payload.activation === 'ctrlHover' && ctrl && this.state === 'collapsed' && this.openTimer === undefined)
      this.armOpen(TIMING.ctrlHoverOpen);
  }

  ctrlPressed(): void {
    if (this.hovered && this.payload.activation === 'ctrlHover' && this.state === 'collapsed') this.armOpen(TIMING.ctrlHoverOpen);
  }

  pointerLeave(): void {
    this.hovered = false;
    this.clear('openTimer');
    if (this.state === 'expanded') this.closeTimer = this.later(() => void this.close(), TIMING.closeAfterLeave);
    else if (this.state === 'collapsed') this.scheduleDockHide(TIMING.dockHide.leave);
    this.scheduleIdle();
  }

  // A press of the primary button on the orb: held 300 ms, or moved more
  // than 5 screen pixels, it becomes a drag.
  orbPress(screenX: number, screenY: number): void {
    this.orbRelease();
    const timer = this.later(() => void this.startDrag(), TIMING.dragHold);
    this.press = { x: screenX, y: screenY, timer };
  }

  orbRelease(): void {
    if (!this.press) return;
    clearTimeout(this.press.timer);
    this.timers.delete(this.press.timer);
    this.press = undefined;
  }

  // A click on the orb: "click" toggles the ring; with "hover" a click opens
  // at once, with "ctrlHover" a click with Ctrl does; an open ring closes.
  orbClick(ctrl: boolean): void {
    if (this.dragging || this.now() < this.clicksQuietUntil) return;
    if (this.state === 'expanded') void this.close();
    else if (this.state === 'collapsed' && (this.payload.activation !== 'ctrlHover' || ctrl)) void this.open();
  }

  // Keyboard opening from the focused orb, whatever the activation.
  orbKey(): void {
    if (this.state === 'collapsed') void this.open();
    else if (this.state === 'expanded') void this.close();
  }

  escape(): void {
    if (this.state === 'expanded') void this.close();
  }

  // ---- native requests ------------------------------------------------------

  // The guard asks only while the cursor is over the orb, where the
  // click-through window could not see it arrive.
  ctrlHoverRequest(): void {
    if (this.state !== 'collapsed' || this.dragging) return;
    void this.open(true);
  }

  collapseRequest(): void {
    if (this.state === 'expanded') void this.close();
  }

  nativeCollapsed(payload: Json): void {
    this.generation++;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    for (const wake of this.sleepers) wake();
    this.sleepers.clear();
    this.openTimer = this.closeTimer = this.idleTimer = this.dockTimer = undefined;
    this.press = undefined;
    this.view.hideTooltip();
    this.setState('collapsed');
    this.layout = layoutOf(payload);
    this.view.layout(this.layout);
    this.scheduleDockHide(TIMING.dockHide.native);
    this.scheduleIdle();
  }

  // ---- transitions ----------------------------------------------------------

  // `pointerOver`: the caller knows the pointer is over the orb even though
  // the page saw no pointer event.
  async open(pointerOver = false): Promise<void> {
    if (this.state !== 'collapsed' || this.dragging) return;
    this.clear('openTimer');
    this.clear('dockTimer');
    const generation = ++this.generation;
    this.view.error(null);
    this.setState('opening');
    this.view.dockHidden(false);
    this.setIdle(false);
    const current = () => generation === this.generation;
    let grown = false;
    try {
      if (this.layout.dockEdge) {
        await this.sleep(TIMING.dockedOpenWait);
        if (!current()) return await this.abandon(grown);
      }
      const prepared = layoutOf(await this.host.invoke('prepare_quick_overlay_expansion'));
      if (!current()) return await this.abandon(grown);
      this.layout = prepared;
      this.view.layout(this.layout);
      await this.handOffStart();
      if (!current()) return await this.abandon(grown);
      const reply = await this.host.invoke('set_quick_overlay_expanded', { expanded: true });
      grown = true;
      if (!current()) return await this.abandon(grown);
      this.setState('expanded');
      this.layout = layoutOf(reply);
      this.view.layout(this.layout);
      await this.handOffEnd();
      if (!current()) return;
      if (!pointerOver && !this.view.pointerInside() && !this.hovered) this.closeTimer = this.later(() => void this.close(), TIMING.closeAfterLeave);
    } catch (error) {
      if (!current()) return;
      await this.host.invoke('hide_quick_overlay_resize_handoff').catch(() => undefined);
      this.view.error(errorText(error));
      this.setState('collapsed');
    }
  }

  async close(): Promise<void> {
    if (this.state !== 'expanded') return;
    this.clear('closeTimer');
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    this.setState('closing');
    this.view.hideTooltip();
    try {
      await this.sleep(TIMING.closeWait);
      if (!current()) return;
      await this.handOffStart();
      if (!current()) return await this.abandon(false);
      const reply = await this.host.invoke('set_quick_overlay_expanded', { expanded: false });
      if (!current()) return await this.abandon(false);
      this.setState('collapsed');
      this.layout = layoutOf(reply);
      this.view.layout(this.layout);
      await this.handOffEnd();
    } catch (error) {
      if (!current()) return;
      await this.host.invoke('hide_quick_overlay_resize_handoff').catch(() => undefined);
      this.view.error(errorText(error));
    }
    if (!current()) return;
    this.setState('collapsed');
    this.scheduleDockHide(TIMING.dockHide.collapse);
    this.scheduleIdle();
  }

  // An action of the open ring: the ring closes first.
  async run(action: string): Promise<void> {
    if (this.state !== 'expanded' || this.isDisabled(action) || this.dragging) return;
    await this.close();
    if ((this.state as State) !== 'collapsed') return;
    try {
      await this.host.invoke('run_quick_overlay_action', { action });
    } catch (error) {
      this.view.error(errorText(error));
    }
  }

  async startDrag(): Promise<void> {
    this.orbRelease();
    if (this.dragging) return;
    this.dragging = true;
    this.clicksQuietUntil = this.now() + TIMING.clickQuietAfterDrag;
    this.clear('openTimer');
    this.clear('closeTimer');
    this.view.hideTooltip();
    this.setState(this.state);
    try {
      await this.host.invoke('start_quick_overlay_drag');
      this.view.surfaceHidden(true);
      await this.sleep(TIMING.dragSettle);
      await this.host.frame();
      const reply = await this.host.invoke('commit_quick_overlay_position');
      this.generation++;
      this.layout = layoutOf(reply);
      this.dragging = false;
      this.setState('collapsed');
      this.view.layout(this.layout);
    } catch (error) {
      this.view.error(errorText(error));
    } finally {
      this.dragging = false;
      this.clicksQuietUntil = this.now() + TIMING.clickQuietAfterDrag;
      this.view.surfaceHidden(false);
      this.setState(this.state);
      this.scheduleDockHide(TIMING.dockHide.drag);
      this.scheduleIdle();
    }
  }

  // ---- helpers ----------------------------------------------------------------

  private async handOffStart(): Promise<void> {
    await this.host.invoke('show_quick_overlay_resize_handoff');
    await this.host.frame();
    await this.host.invoke('set_quick_overlay_resize_surface_hidden', { hidden: true });
    await this.host.frame();
  }

  private async handOffEnd(): Promise<void> {
    await this.host.invoke('set_quick_overlay_resize_surface_hidden', { hidden: false });
    await this.host.frame();
    await this.host.invoke('hide_quick_overlay_resize_handoff');
  }

  // A newer request took over: put the surfaces back, and the window too
  // when it grew for a ring the page no longer shows.
  private async abandon(grown: boolean): Promise<void> {
    await this.host.invoke('hide_quick_overlay_resize_handoff').catch(() => undefined);
    if (grown && this.state === 'collapsed')
      await this.host.invoke('set_quick_overlay_expanded', { expanded: false }).catch(() => undefined);
  }

  private setState(state: State): void {
    this.state = state;
    this.view.state(state, this.dragging);
  }

  private armOpen(delay: number): void {
    this.clear('openTimer');
    this.openTimer = this.later(() => {
      this.openTimer = undefined;
      void this.open();
    }, delay);
  }

  private setIdle(idle: boolean): void {
    this.view.idle(idle, this.payload.opacity);
  }

  private scheduleIdle(): void {
    this.clear('idleTimer');
    this.setIdle(false);
    if (this.state !== 'collapsed' || this.hovered || this.dragging) return;
    this.idleTimer = this.later(() => {
      if (this.state === 'collapsed' && !this.hovered && !this.dragging) this.setIdle(true);
    }, TIMING.idleAfter);
  }

  private scheduleDockHide(delay: number): void {
    this.clear('dockTimer');
    this.dockTimer = this.later(() => {
      const hide = this.layout.dockEdge !== null && this.state === 'collapsed' && !this.hovered && !this.dragging;
      if (hide) this.view.dockHidden(true);
    }, delay);
  }

  private clear(name: 'openTimer' | 'closeTimer' | 'idleTimer' | 'dockTimer'): void {
    const t = this[name];
    if (t !== undefined) {
      clearTimeout(t);
      this.timers.delete(t);
    }
    this[name] = undefined;
  }

  private later(fn: () => void, ms: number): ReturnType<typeof setTimeout> {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
    return t;
  }

  // A pause that a native collapse cuts short; the step after it finds the
  // newer generation and stops.
  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const wake = () => {
        this.sleepers.delete(wake);
        resolve();
      };
      this.sleepers.add(wake);
      this.later(wake, ms);
    });
  }
}
