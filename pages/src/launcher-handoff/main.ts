// Entry of the launcher's hand-off surface ("recording-launcher-handoff"):
// a painted copy of the launcher strip that stands in for the launcher
// window while it changes size. The native side hands it the strip's markup
// through `__VEXLO_RECORDING_LAUNCHER_HANDOFF__`; once the copy is on screen
// the page tells the launcher by "recording-launcher-handoff-painted".
import '../styles/tokens.css';
import '../styles/transparent-window.css';
import '../shared/recording-overlay.css';
import { emit } from '../bridge';
import { BOXED_ELEMENTS, DROPPED_ELEMENTS, handoffOf, keepsAttribute, revealLauncher } from './model';

declare global {
  interface Window {
    __VEXLO_RECORDING_LAUNCHER_HANDOFF__?: (payload: unknown) => Promise<void>;
  }
}

const root = document.documentElement;
const copy = document.createElement('div');
copy.className = 'vx-launcher-handoff';
copy.setAttribute('aria-hidden', 'true');
copy.inert = true;
document.body.appendChild(copy);

// The markup is parsed away from the page and only inert parts are kept.
function paintable(markup: string): DocumentFragment {
  const parsed = new DOMParser().parseFromString(`<body>${markup}</body>`, 'text/html');
  parsed.body.querySelectorAll(DROPPED_ELEMENTS.join(',')).forEach((node) => node.remove());
  parsed.body.querySelectorAll(BOXED_ELEMENTS.join(',')).forEach((node) => {
    const box = parsed.createElement('div');
    for (const attr of Array.from(node.attributes)) box.setAttribute(attr.name, attr.value);
    box.append(...Array.from(node.childNodes));
    node.replaceWith(box);
  });
  parsed.body.querySelectorAll('*').forEach((node) => {
    for (const attr of Array.from(node.attributes)) {
      if (!keepsAttribute(attr.name, attr.value)) node.removeAttribute(attr.name);
    }
  });
  const fragment = document.createDocumentFragment();
  fragment.append(...Array.from(parsed.body.childNodes).map((node) => document.importNode(node, true)));
  return fragment;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

window.__VEXLO_RECORDING_LAUNCHER_HANDOFF__ = async (payload) => {
  const request = handoffOf(payload);
  if (!request) return;
  root.dataset.theme = request.theme;
  root.style.colorScheme = request.theme;
  copy.replaceChildren(paintable(request.markup));
  // Markup without the launcher paints nothing the launcher could hand
  // over to: the call fails and no painted event is sent.
  revealLauncher(copy);
  // The copy's text must be drawn in the launcher's own font.
  await document.fonts.ready;
  // Two frames: the copy has been laid out and painted. An unmapped window
  // (no compositing manager: it is mapped only when it takes over) gets no
  // frames; its copy is painted when it is mapped.
  if (document.visibilityState === 'visible') {
    await nextFrame();
    await nextFrame();
  }
  await emit('recording-launcher-handoff-painted', { token: request.token }).catch(() => undefined);
};
