// The script that runs before any script of a template page: the page's
// parameters and render description as frozen globals, the interfaces that
// could reach outside the page removed (in child frames too), a repeatable
// Math.random, and the capture helper the renderer drives.
#include "html_render.h"

#include <cassert>

namespace vexlo::nle::motion {
namespace {

// The text must match the script's initializer of PARAMS byte for byte, including the space before
// null. The null belongs to the marker, so it goes together with the comment and what remains
// reads "const PARAMS = {...};" with nothing left over. Reformatting that line of the script, even
// by one space, means changing this constant too.
constexpr std::string_view kParamsMarker = "/*VEXLO_PARAMS*/ null";
// As for the params, the null is replaced along with the comment. RENDER cannot stay null: the
// script reads RENDER.width right after the declarations, and a null there would throw and end the
// function before it locks, hardens or defines anything, so the page would have no __vexloCapture.
// In the script this marker has to stay below the params marker, because build_injected_script
// searches for it only from there on.
constexpr std::string_view kRenderMarker = "/*VEXLO_RENDER*/ null";

// The steps depend on their order. The natives are taken before harden(window) wraps appendChild
// and insertBefore, and before page code can replace them, so the capture helper works with the
// browser's own functions. The random seed is a constant, so each loaded document draws the same
// sequence from its start. In the helper, prepare waits for __vexloMotion, its ready promise and
// the fonts; setupDrawElement moves the root into a canvas and, once called, returns true at once;
// frame seeks, waits for a paint and draws, making up to three attempts. Without that canvas,
// frame only seeks and returns an empty string.
constexpr std::string_view kInjectScript = R"JS((function () {
  'use strict';
  const PARAMS = /*VEXLO_PARAMS*/ null;
  const RENDER = /*VEXLO_RENDER*/ null;
  const W = RENDER.width;
  const H = RENDER.height;

  function lock(object, key, value) {
    try {
      Object.defineProperty(object, key, { value: value, writable: false, configurable: false, enumerable: false });
    } catch (e) {}
  }
  function deepFreeze(value) {
    if (value && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Object.keys(value)) deepFreeze(value[key]);
    }
    return value;
  }

  const BLOCKED_GLOBALS = ['WebSocket', 'WebSocketStream', 'WebTransport', 'EventSource', 'RTCPeerConnection',
    'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver',
    'RTCIceCandidate', 'RTCIceTransport', 'RTCDtlsTransport', 'RTCSctpTransport', 'RTCSessionDescription',
    'RTCCertificate', 'RTCDTMFSender', 'RTCRtpScriptTransform', 'RTCEncodedAudioFrame', 'RTCEncodedVideoFrame',
    'RTCPeerConnectionIceEvent', 'RTCDataChannelEvent', 'RTCTrackEvent', 'Worker', 'SharedWorker', 'ServiceWorker',
    'ServiceWorkerContainer', 'ServiceWorkerRegistration', 'BroadcastChannel', 'PresentationRequest', 'Notification'];
  const BLOCKED_NAVIGATOR = ['serviceWorker', 'sendBeacon', 'mediaDevices', 'bluetooth', 'usb', 'serial', 'hid',
    'presentation', 'credentials', 'geolocation', 'share', 'registerProtocolHandler'];
  const FRAME_ELEMENTS = ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement', 'HTMLEmbedElement'];
  const INSERTION_METHODS = {
    Node: ['appendChild', 'insertBefore', 'replaceChild'],
    Element: ['append', 'prepend', 'after', 'before', 'replaceWith', 'replaceChildren', 'insertAdjacentElement',
      'insertAdjacentHTML', 'setHTMLUnsafe', 'moveBefore'],
    DocumentFragment: ['append', 'prepend', 'replaceChildren'],
    Document: ['write', 'writeln', 'append', 'prepend', 'replaceChildren'],
    Range: ['insertNode', 'surroundContents']
  };
  const INSERTION_SETTERS = { Element: ['innerHTML', 'outerHTML'], ShadowRoot: ['innerHTML'] };

  const hardened = new WeakSet();
  function hardenFrames(win) {
    let count = 0;
    try { count = win.length; } catch (e) { return; }
    for (let i = 0; i < count; i++) {
      try { harden(win[i]); } catch (e) {}
    }
  }
  function harden(win) {
    if (!win) return;
    if (hardened.has(win)) { hardenFrames(win); return; }
    hardened.add(win);
    for (const name of BLOCKED_GLOBALS) {
      try { delete win[name]; } catch (e) {}
      lock(win, name, undefined);
    }
    for (const name of BLOCKED_NAVIGATOR) {
      try { delete win.Navigator.prototype[name]; } catch (e) {}
      try { lock(win.navigator, name, undefined); } catch (e) {}
    }
    lock(win, 'open', function () { return null; });
    try { if (win.chrome && win.chrome.webview) lock(win.chrome, 'webview', undefined); } catch (e) {}
    for (const name of FRAME_ELEMENTS) {
      const proto = win[name] && win[name].prototype;
      if (!proto) continue;
      for (const key of ['contentWindow', 'contentDocument']) {
        const d = Object.getOwnPropertyDescriptor(proto, key);
        if (!d || !d.get) continue;
        const previous = d.get;
        try {
          Object.defineProperty(proto, key, {
            configurable: false, enumerable: d.enumerable,
            get: function () {
              const value = previous.call(this);
              try { harden(key === 'contentDocument' ? (value && value.defaultView) : value); } catch (e) {}
              return value;
            }
          });
        } catch (e) {}
      }
    }
    for (const type of Object.keys(INSERTION_METHODS)) {
      const proto = win[type] && win[type].prototype;
      if (!proto) continue;
      for (const name of INSERTION_METHODS[type]) {
        const previous = proto[name];
        if (typeof previous !== 'function') continue;
        const wrapped = { [name]: function () {
          const result = previous.apply(this, arguments);
          hardenFrames(win);
          return result;
        } }[name];
        try { Object.defineProperty(proto, name, { value: wrapped, writable: false, configurable: false }); } catch (e) {}
      }
    }
    for (const type of Object.keys(INSERTION_SETTERS)) {
      const proto = win[type] && win[type].prototype;
      if (!proto) continue;
      for (const name of INSERTION_SETTERS[type]) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (!d || !d.set) continue;
        const previous = d.set;
        try {
          Object.defineProperty(proto, name, {
            configurable: false, enumerable: d.enumerable, get: d.get,
            set: function (value) { previous.call(this, value); hardenFrames(win); }
          });
        } catch (e) {}
      }
    }
    hardenFrames(win);
  }

  let seed = 0x7E5A0001;
  lock(Math, 'random', function random() {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  });

  const canvasProto = HTMLCanvasElement.prototype;
  const ctxProto = window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype;
  const natives = {
    toDataURL: canvasProto.toDataURL,
    getContext: canvasProto.getContext,
    requestPaint: canvasProto.requestPaint,
    drawElementImage: ctxProto && ctxProto.drawElementImage,
    clearRect: ctxProto && ctxProto.clearRect,
    addEventListener: EventTarget.prototype.addEventListener,
    removeEventListener: EventTarget.prototype.removeEventListener,
    createElement: Document.prototype.createElement,
    querySelector: Document.prototype.querySelector,
    appendChild: Node.prototype.appendChild,
    insertBefore: Node.prototype.insertBefore,
    setAttribute: Element.prototype.setAttribute,
    setTimeout: window.setTimeout.bind(window),
    clearTimeout: window.clearTimeout.bind(window),
    requestAnimationFrame: window.requestAnimationFrame.bind(window),
    now: performance.now.bind(performance)
  };

  harden(window);
  lock(window, '__vexloMotionParams', deepFreeze(PARAMS));
  lock(window, '__vexloMotionRender', deepFreeze(RENDER));

  const state = { canvas: null, context: null, root: null, tick: null, paintTimeouts: 0 };
  const sleep = (ms) => new Promise((resolve) => natives.setTimeout(resolve, ms));
  function nextFrame() {
    return new Promise((resolve) => {
      const timer = natives.setTimeout(resolve, 1000);
      natives.requestAnimationFrame(() => { natives.clearTimeout(timer); resolve(); });
    });
  }
  function waitForPaint() {
    return new Promise((resolve) => {
      const canvas = state.canvas;
      let timer = null;
      const done = (painted) => {
        natives.removeEventListener.call(canvas, 'paint', onPaint);
        natives.clearTimeout(timer);
        resolve(painted);
      };
      const onPaint = () => done(true);
      natives.addEventListener.call(canvas, 'paint', onPaint);
      timer = natives.setTimeout(() => done(false), 1000);
      state.tick.style.backgroundColor = state.tick.style.backgroundColor === 'rgb(0, 0, 0)' ? 'rgb(1, 1, 1)' : 'rgb(0, 0, 0)';
      try { natives.requestPaint.call(canvas); } catch (e) {}
    });
  }

  const capture = Object.freeze({
    prepare: async function (timeoutMs) {
      const started = natives.now();
      while (typeof window.__vexloMotion === 'undefined') {
        if (natives.now() - started > timeoutMs) throw new Error('VEXLO_CONTRACT: window.__vexloMotion is not defined');
        await sleep(20);
      }
      const motion = window.__vexloMotion;
      if (typeof motion.seekFrame !== 'function') throw new Error('VEXLO_CONTRACT: __vexloMotion.seekFrame is not a function');
      await motion.ready;
      if (document.fonts && document.fonts.ready) await document.fonts.ready;
      await nextFrame();
      await nextFrame();
      return {
        durationFrames: motion.durationFrames, fps: motion.fps, width: motion.width, height: motion.height,
        dpr: window.devicePixelRatio, innerWidth: window.innerWidth, innerHeight: window.innerHeight,
        drawElement: typeof natives.drawElementImage === 'function' && typeof natives.requestPaint === 'function'
      };
    },
    setupDrawElement: function () {
      if (state.canvas) return true;
      const style = natives.createElement.call(document, 'style');
      style.textContent = 'html,body{background:transparent!important;margin:0!important;overflow:hidden!important}';
      natives.appendChild.call(document.head || document.documentElement, style);
      let root = natives.querySelector.call(document, '[data-vexlo-motion-root]') ||
                 natives.querySelector.call(document, '[data-composition-id]');
      if (!root) {
        root = natives.createElement.call(document, 'div');
        root.id = '__vexlo_motion_root';
        for (const node of Array.from(document.body.childNodes)) {
          if (node.nodeType === 1 && ['SCRIPT', 'STYLE', 'LINK', 'TEMPLATE'].includes(node.nodeName)) continue;
          natives.appendChild.call(root, node);
        }
        natives.appendChild.call(document.body, root);
      }
      const box = root.getBoundingClientRect();
      if (!root.style.width && box.width === 0) root.style.width = W + 'px';
      if (!root.style.height && box.height === 0) root.style.height = H + 'px';
      const canvas = natives.createElement.call(document, 'canvas');
      natives.setAttribute.call(canvas, 'layoutsubtree', '');
      canvas.width = W;
      canvas.height = H;
      canvas.style.cssText = 'position:absolute;left:0;top:0;width:' + W + 'px;height:' + H +
                             'px;margin:0;padding:0;border:0;display:block';
      natives.insertBefore.call(root.parentNode, canvas, root);
      natives.appendChild.call(canvas, root);
      const tick = natives.createElement.call(document, 'div');
      tick.style.cssText = 'position:absolute;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
      natives.appendChild.call(canvas, tick);
      state.canvas = canvas;
      state.root = root;
      state.tick = tick;
      state.context = natives.getContext.call(canvas, '2d', { willReadFrequently: true });
      return !!state.context;
    },
    frame: async function (n) {
      await window.__vexloMotion.seekFrame(n);
      if (!state.canvas) return '';
      for (let attempt = 1; ; attempt++) {
        if (!(await waitForPaint())) state.paintTimeouts++;
        try {
          natives.clearRect.call(state.context, 0, 0, W, H);
          natives.drawElementImage.call(state.context, state.root, 0, 0);
          break;
        } catch (e) {
          if (attempt >= 3) throw e;
        }
      }
      return natives.toDataURL.call(state.canvas, 'image/png');
    },
    stats: function () { return { paintTimeouts: state.paintTimeouts }; }
  });
  lock(window, '__vexloCapture', capture);
})();
)JS";

}  // namespace

// The result is the constant script with two pieces of JSON spliced in as JavaScript source.
// params_json is inserted as it stands, neither parsed nor escaped here, so the caller must pass
// one complete JSON value; load_page passes the canonical text held in the plan's assets. A
// missing frame_count is a valid request and reaches the page as null. Nothing is kept between
// calls, so each load builds its own script.
std::string build_injected_script(const std::string& params_json, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                  std::optional<std::uint32_t> frame_count) {
  // The keys are written in byte order: durationFrames, fontsBase, fps, fpsDenominator,
  // fpsNumerator, height, width. Equal arguments therefore give equal text, and a new key belongs
  // at its place in that order. The script takes its canvas size from width and height here, then
  // freezes the object and locks it on the window as __vexloMotionRender, so the page can read
  // these values but not alter them.
  json::Writer render;
  render.begin_object().key("durationFrames");
  // The key is written even without a count, so the page finds null rather than a missing
  // property. The preview loads its pages this way, with with_count false, and checks the frame
  // index against the plan itself before it asks for a frame.
  if (frame_count) render.unsigned_integer(*frame_count);
  else render.null();
  // The page gets the rate both as a quotient and as its two whole numbers, since a quotient such
  // as 30000 / 1001 = 29.97002997... is rounded while the pair stays exact. A zero denominator
  // divides as 1, because JSON has no infinity: 30 over 0 gives fps 30, while fpsDenominator still
  // says 0. The fonts path starts at the root, so it resolves to the same place on the page's host
  // from whichever subfolder it is used.
  render.member("fontsBase", "/_fonts/")
      .member("fps", static_cast<double>(fps_numerator) / (fps_denominator == 0 ? 1 : fps_denominator))
      .member("fpsDenominator", fps_denominator)
      .member("fpsNumerator", fps_numerator)
      .member("height", height)
      .member("width", width)
      .end_object();
  // Both markers are looked up in the constant text before anything is inserted. Parameters that
  // happen to contain a marker's text are therefore never mistaken for one, and the two offsets
  // stay valid for all the cuts below. Replacing the first marker in a copy and then searching
  // that copy for the second would lose both properties.
  const std::string_view text = kInjectScript;
  const std::size_t params_at = text.find(kParamsMarker);
  // The search starts behind the params marker, so a hit is proof that the two do not overlap and
  // come in the expected order. The length of the middle piece below relies on this, as it
  // subtracts unsigned offsets and must not go below zero.
  const std::size_t render_at = text.find(kRenderMarker, params_at + kParamsMarker.size());
  // Script and markers are both constants of this file, so no request can make these checks fail;
  // only an edit to one without the other can. They run only where assertions are compiled in, so
  // a change to the script's first lines should be tried in such a build.
  assert(params_at != std::string_view::npos && "inject.js has the params marker");
  assert(render_at != std::string_view::npos && "inject.js has the render marker after the params marker");
  std::string out;
  // The 256 bytes are room for the render description, which takes about 120 characters for a
  // 1920x1080 clip. The figure only saves reallocations: a longer description would still be
  // appended whole.
  out.reserve(text.size() + params_json.size() + 256);
  // Five pieces follow in the order of the text: the head, the parameters, the middle, the render
  // description and the tail. The head ends right after "const PARAMS = ", at offset 48 in the
  // present script.
  out.append(text.substr(0, params_at));
  out.append(params_json);
  // The middle runs from the end of the first marker to the start of the second: the semicolon,
  // the line break and "const RENDER = ". With the present text the markers stand at 48 and 88 and
  // the first is 21 characters long, so the piece starts at 69 and has 88 - 48 - 21 = 19
  // characters.
  out.append(text.substr(params_at + kParamsMarker.size(), render_at - params_at - kParamsMarker.size()));
  out.append(render.text());
  // The tail starts behind the second marker's null, at 88 + 21 = 109, with the semicolon that
  // ends the RENDER declaration.
  out.append(text.substr(render_at + kRenderMarker.size()));
  return out;
}

}  // namespace vexlo::nle::motion
