import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Json } from '../src/bridge';
import { QuickOverlay, type QuickView, type State } from '../src/quick-overlay/controller';
import {
  DEFAULT_LAYOUT, actionDisabled, clampOpacity, layoutOf, payloadOf, placeTooltip, resolveTheme, ringActions, ringStep,
  sectorPath, slices,
} from '../src/quick-overlay/model';
import { ACTION_TEXTS, actionDescription, actionLabel } from '../src/quick-overlay/texts';

describe('layouts and payloads', () => {
  it('lays every layout over the default, not over the last one', () => {
    const docked = layoutOf({ originX: 246, originY: 246, arcStart: 180, arcSpan: 90, dockEdge: 'right' });
    expect(docked.dockEdge).toBe('right');
    expect(layoutOf({ dockEdge: 'left' })).toEqual({ ...DEFAULT_LAYOUT, dockEdge: 'left' });
    expect(layoutOf({ dockEdge: null, originX: 'x' })).toEqual(DEFAULT_LAYOUT);
    expect(layoutOf(null)).toEqual(DEFAULT_LAYOUT);
  });

  it.each([[2, 5], [140, 100], [40.4, 40], [4.5, 5], ['x', 40]])('opacity %s is drawn as %s', (v, want) =>
    expect(clampOpacity(v)).toBe(want));

  it('keeps what it held for unreadable fields and leaves unknown actions out of the ring', () => {
    const p = payloadOf({ interfaceLanguage: 'en', activation: 'sideways', opacity: 2, actions: ['screenshot', 'teleport', 7, 'gallery'],
      videoPhase: 'recording', layout: { dockEdge: 'top' } });
    expect(p.interfaceLanguage).toBe('en');
    expect(p.activation).toBe('ctrlHover');
    expect(p.opacity).toBe(5);
    expect(ringActions(p.actions)).toEqual(['screenshot', 'gallery']);
    expect(p.layout.dockEdge).toBe('top');
    expect(payloadOf('nonsense')).toEqual(payloadOf({}, payloadOf('nonsense')));
  });

  it('resolves the theme', () => {
    expect(resolveTheme('system', true)).toBe('dark');
    expect(resolveTheme('system', false)).toBe('light');
    expect(resolveTheme('light', true)).toBe('light');
    expect(resolveTheme(undefined, true)).toBe('dark');
  });

  it('disables the recording actions while a recording is under way', () => {
    for (const phase of ['selecting', 'countdown', 'recording', 'paused', 'finalizing']) {
      expect(actionDisabled('recordQuick', phase)).toBe(true);
      expect(actionDisabled('recordPresentation', phase)).toBe(true);
      expect(actionDisabled('screenshot', phase)).toBe(false);
    }
    for (const phase of ['idle', 'ready', 'recoverableError']) expect(actionDisabled('recordQuick', phase)).toBe(false);
  });

  it('has a label and a description in every language for every action', () => {
    for (const id of Object.keys(ACTION_TEXTS) as (keyof typeof ACTION_TEXTS)[])
      for (const lang of ['ru', 'uk', 'en'] as const) {
        expect(actionLabel(id, lang)).not.toBe('');
        expect(actionDescription(id, lang)).not.toBe('');
      }
    expect(actionLabel('screenshot', 'en')).toBe('Screenshot');
    expect(actionDescription('recordPresentation', 'en')).toBe('Record an area with cursor, clicks, and auto zooms');
  });
});

describe('ring geometry', () => {
  it('gives one action 120 degrees in the middle of the arc', () => {
    expect(slices(1, { ...DEFAULT_LAYOUT, arcStart: 180, arcSpan: 90 })).toEqual([{ start: 165, span: 120, centre: 225 }]);
  });

  it('cuts the arc into equal slices', () => {
    const s = slices(3, { ...DEFAULT_LAYOUT, arcStart: -90, arcSpan: 180 });
    expect(s.map((x) => x.centre)).toEqual([-60, 0, 60]);
    expect(slices(4, DEFAULT_LAYOUT).map((x) => x.span)).toEqual([90, 90, 90, 90]);
    expect(slices(0, DEFAULT_LAYOUT)).toEqual([]);
  });

  it('draws sectors as closed paths', () => {
    const path = sectorPath(140, 140, 52, 130, { start: 0, span: 90, centre: 45 });
    expect(path.startsWith('M ')).toBe(true);
    expect(path.endsWith(' Z')).toBe(true);
    expect(sectorPath(140, 140, 52, 130, { start: -90, span: 360, centre: 90 })).toContain('a 130 130');
  });

  it('steps along the ring with the arrows, wrapping', () => {
    expect(ringStep('ArrowRight', 4, 5)).toBe(0);
    expect(ringStep('ArrowLeft', 0, 5)).toBe(4);
    expect(ringStep('End', 0, 5)).toBe(4);
    expect(ringStep('a', 0, 5)).toBeNull();
  });
});

describe('tooltip placement', () => {
  const page = { width: 280, height: 280 };
  const tip = { width: 120, height: 30 };
  it.each([
    ['above when there is room', { x: 118, y: 100, width: 44, height: 44 }, null, { x: 80, y: 60, side: 'above' }],
    ['below when not', { x: 118, y: 20, width: 44, height: 44 }, null, { x: 80, y: 74, side: 'below' }],
    ['beside when docked left', { x: 90, y: 100, width: 44, height: 44 }, 'left', { x: 144, y: 107, side: 'right' }],
    ['beside when docked right', { x: 140, y: 100, width: 44, height: 44 }, 'right', { x: 10, y: 107, side: 'left' }],
    ['below when docked at the top', { x: 118, y: 200, width: 44, height: 44 }, 'top', { x: 80, y: 242, side: 'below' }],
    ['above when docked at the bottom', { x: 118, y: 20, width: 44, height: 44 }, 'bottom', { x: 80, y: 8, side: 'above' }],
    ['kept 8 px inside the page', { x: 2, y: 100, width: 44, height: 44 }, null, { x: 8, y: 60, side: 'above' }],
  ] as const)('%s', (_, action, dock, want) => expect(placeTooltip(action, tip, page, dock)).toEqual(want));
});

// ---- the controller -----------------------------------------------------------

interface Call { command: string; args?: Record<string, unknown> }

class FakeHost {
  calls: Call[] = [];
  replies: Record<string, Json> = {
    get_quick_overlay_payload: { interfaceLanguage: 'en', interfaceTheme: 'dark', activation: 'ctrlHover', opacity: 40,
      actions: ['screenshot', 'recordQuick', 'settings'], videoPhase: 'idle', layout: { originX: 32, originY: 32 } },
    prepare_quick_overlay_expansion: { originX: 140, originY: 140, arcStart: -90, arcSpan: 360, dockEdge: null },
    set_quick_overlay_expanded: null,
    commit_quick_overlay_position: { originX: 32, originY: 32, dockEdge: 'left', arcStart: -90, arcSpan: 180 },
  };
  failures: Record<string, string> = {};
  held = new Map<string, () => void>();
  stored = new Map<string, string>();
  hold(command: string) {
    this.held.set(command, () => undefined);
  }
  release(command: string) {
    const go = this.held.get(command);
    this.held.delete(command);
    go?.();
  }
  invoke = async (command: string, args?: Record<string, unknown>): Promise<Json> => {
    this.calls.push({ command, args });
    if (this.held.has(command)) await new Promise<void>((resolve) => this.held.set(command, resolve));
    if (command in this.failures) throw this.failures[command];
    if (command === 'set_quick_overlay_expanded')
      return args?.expanded ? { originX: 140, originY: 140 } : { originX: 32, originY: 32 };
    return this.replies[command] ?? null;
  };
  frame = () => Promise.resolve();
  prefersDark = () => false;
  store = { setItem: (k: string, v: string) => void this.stored.set(k, v) };
  names() {
    return this.calls.map((c) => (c.args && 'expanded' in c.args ? `${c.command}(${c.args.expanded})`
      : c.args && 'hidden' in c.args ? `${c.command}(${c.args.hidden})` : c.command));
  }
}

class FakeView implements QuickView {
  states: State[] = [];
  errors: (string | null)[] = [];
  idles: boolean[] = [];
  dockHides: boolean[] = [];
  inside = true;
  render() {}
  state(s: State) {
    this.states.push(s);
  }
  layout() {}
  idle(idle: boolean) {
    this.idles.push(idle);
  }
  dockHidden(h: boolean) {
    this.dockHides.push(h);
  }
  surfaceHidden() {}
  hideTooltip() {}
  error(m: string | null) {
    this.errors.push(m);
  }
  pointerInside() {
    return this.inside;
  }
  theme() {}
}

const OPEN_SEQUENCE = [
  'prepare_quick_overlay_expansion', 'show_quick_overlay_resize_handoff', 'set_quick_overlay_resize_surface_hidden(true)',
  'set_quick_overlay_expanded(true)', 'set_quick_overlay_resize_surface_hidden(false)', 'hide_quick_overlay_resize_handoff',
];

describe('the quick-access controller', () => {
  let host: FakeHost;
  let view: FakeView;
  let quick: QuickOverlay;
  const settle = () => vi.advanceTimersByTimeAsync(0);

  beforeEach(async () => {
    vi.useFakeTimers();
    host = new FakeHost();
    view = new FakeView();
    quick = new QuickOverlay(host, view, () => Date.now());
    await quick.refresh();
    host.calls = [];
  });
  afterEach(() => vi.useRealTimers());

  it('stores the resolved theme for the hand-off page and keeps the payload when a refresh fails', async () => {
    expect(host.stored.get('vexlo-resolved-theme-v1')).toBe('dark');
    host.failures.get_quick_overlay_payload = 'gone';
    await quick.refresh();
    expect(quick.payload.interfaceLanguage).toBe('en');
    expect(quick.payload.actions).toEqual(['screenshot', 'recordQuick', 'settings']);
  });

  it('never opens on a hover without Ctrl, and opens 90 ms after a hover with Ctrl', async () => {
    quick.pointerEnter(false);
    quick.pointerMove(false, 10, 10);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls).toEqual([]);
    quick.pointerMove(true, 10, 10);
    await vi.advanceTimersByTimeAsync(89);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.names()).toEqual(OPEN_SEQUENCE);
    expect(quick.state).toBe('expanded');
  });

  it('opens at once on the guard request, and after 150 ms on a plain hover with "hover"', async () => {
    // The click-through window saw no pointer arrive, yet the guard saw it over the orb.
    view.inside = false;
    quick.ctrlHoverRequest();
    await settle();
    expect(quick.state).toBe('expanded');
    await vi.advanceTimersByTimeAsync(2000);
    expect(quick.state).toBe('expanded');
    const other = new QuickOverlay(host, new FakeView());
    host.replies.get_quick_overlay_payload = { activation: 'hover' };
    await other.refresh();
    host.calls = [];
    other.pointerEnter(false);
    await vi.advanceTimersByTimeAsync(149);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(other.state).toBe('expanded');
  });

  it('waits 520 ms before opening when docked', async () => {
    quick.nativeCollapsed({ dockEdge: 'right' });
    quick.ctrlHoverRequest();
    await vi.advanceTimersByTimeAsync(519);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.names()).toEqual(OPEN_SEQUENCE);
  });

  it('lets a native collapse win over an opening, and ignores a collapse request while opening', async () => {
    host.hold('prepare_quick_overlay_expansion');
    quick.ctrlHoverRequest();
    await settle();
    expect(quick.state).toBe('opening');
    quick.collapseRequest();
    expect(quick.state).toBe('opening');
    quick.nativeCollapsed({ originX: 32, originY: 32, dockEdge: 'bottom' });
    expect(quick.state).toBe('collapsed');
    host.release('prepare_quick_overlay_expansion');
    await settle();
    expect(host.names()).toEqual(['prepare_quick_overlay_expansion', 'hide_quick_overlay_resize_handoff']);
    expect(quick.state).toBe('collapsed');
    expect(quick.layout.dockEdge).toBe('bottom');
    // The edge hides the orb 180 ms later.
    await vi.advanceTimersByTimeAsync(180);
    expect(view.dockHides.at(-1)).toBe(true);
  });

  it('takes the window back when a native collapse comes after it grew', async () => {
    host.hold('set_quick_overlay_expanded');
    quick.ctrlHoverRequest();
    await settle();
    quick.nativeCollapsed({});
    host.release('set_quick_overlay_expanded');
    await settle();
    expect(host.names().slice(-2)).toEqual(['hide_quick_overlay_resize_handoff', 'set_quick_overlay_expanded(false)']);
    expect(quick.state).toBe('collapsed');
  });

  it('returns to collapsed, notes the error and hides the hand-off when growing fails', async () => {
    host.failures.set_quick_overlay_expanded = 'No monitor is available';
    quick.ctrlHoverRequest();
    await settle();
    expect(quick.state).toBe('collapsed');
    expect(view.errors.at(-1)).toBe('No monitor is available');
    expect(host.names().at(-1)).toBe('hide_quick_overlay_resize_handoff');
  });

  it('closes 320 ms after the pointer left, after 580 ms of fading', async () => {
    quick.ctrlHoverRequest();
    await settle();
    quick.pointerLeave();
    host.calls = [];
    await vi.advanceTimersByTimeAsync(320);
    expect(quick.state).toBe('closing');
    await vi.advanceTimersByTimeAsync(579);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.names()).toEqual([
      'show_quick_overlay_resize_handoff', 'set_quick_overlay_resize_surface_hidden(true)', 'set_quick_overlay_expanded(false)',
      'set_quick_overlay_resize_surface_hidden(false)', 'hide_quick_overlay_resize_handoff',
    ]);
    expect(quick.state).toBe('collapsed');
    expect(quick.layout.originX).toBe(32);
  });

  it('closes the ring before running an action, and leaves disabled actions alone', async () => {
    quick.ctrlHoverRequest();
    await settle();
    quick.videoPhase({ phase: 'recording' });
    await quick.run('recordQuick');
    expect(quick.state).toBe('expanded');
    host.calls = [];
    const ran = quick.run('screenshot');
    await vi.advanceTimersByTimeAsync(580);
    await ran;
    expect(host.names().at(-1)).toBe('run_quick_overlay_action');
    expect(host.calls.at(-1)?.args).toEqual({ action: 'screenshot' });
    expect(host.names()).toContain('set_quick_overlay_expanded(false)');
    host.failures.run_quick_overlay_action = 'Unknown quick overlay action';
    quick.ctrlHoverRequest();
    await settle();
    const failed = quick.run('settings');
    await vi.advanceTimersByTimeAsync(580);
    await failed;
    expect(view.errors.at(-1)).toBe('Unknown quick overlay action');
  });

  it('treats a short press as a click, and a held or moved press as a drag', async () => {
    quick.orbPress(100, 100);
    await vi.advanceTimersByTimeAsync(299);
    quick.orbRelease();
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.names()).not.toContain('start_quick_overlay_drag');

    quick.orbPress(100, 100);
    await vi.advanceTimersByTimeAsync(300);
    expect(quick.dragging).toBe(true);
    await vi.advanceTimersByTimeAsync(120);
    expect(host.names()).toEqual(['start_quick_overlay_drag', 'commit_quick_overlay_position']);
    expect(quick.dragging).toBe(false);
    expect(quick.layout.dockEdge).toBe('left');
    // Clicks are ignored for 520 ms after a drag began.
    host.calls = [];
    quick.orbClick(true);
    expect(host.calls).toEqual([]);

    await vi.advanceTimersByTimeAsync(600);
    quick.orbPress(100, 100);
    quick.pointerMove(false, 103, 104);
    expect(quick.dragging).toBe(false);
    quick.pointerMove(false, 104, 104);
    expect(quick.dragging).toBe(true);
  });

  it('opens on a click with Ctrl, toggles with "click", and turns idle after 1.8 s alone', async () => {
    quick.orbClick(false);
    await settle();
    expect(quick.state).toBe('collapsed');
    quick.orbClick(true);
    await settle();
    expect(quick.state).toBe('expanded');
    quick.escape();
    await vi.advanceTimersByTimeAsync(580);
    expect(quick.state).toBe('collapsed');
    view.idles = [];
    await vi.advanceTimersByTimeAsync(1799);
    expect(view.idles).not.toContain(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(view.idles.at(-1)).toBe(true);
  });

  it('the keyboard opens and closes from the orb whatever the activation', async () => {
    quick.orbKey();
    await settle();
    expect(quick.state).toBe('expanded');
    quick.orbKey();
    await vi.advanceTimersByTimeAsync(580);
    expect(quick.state).toBe('collapsed');
  });
});
