// The shared runtime of the HTML motion templates. A template builds its
// animations with the Web Animations API; the runtime keeps them paused and
// moves them to the exact time of each frame the host asks for, so every
// frame depends on its number alone, never on the wall clock.
(function () {
  'use strict';

  var DEFAULT_RENDER = { width: 1920, height: 1080, fps: 30, durationFrames: null, fontsBase: '/_fonts/' };

  function renderDescription() {
    var given = window.__vexloMotionRender || {};
    var out = {};
    Object.keys(DEFAULT_RENDER).forEach(function (key) {
      out[key] = given[key] === undefined || given[key] === null ? DEFAULT_RENDER[key] : given[key];
    });
    return out;
  }

  // A localised default ({ru, uk, en}) in the request's language.
  function localized(value, locale) {
    if (value === null || typeof value !== 'object') return value;
    if (typeof value[locale] === 'string') return value[locale];
    if (typeof value.en === 'string') return value.en;
    var keys = Object.keys(value).sort();
    return keys.length ? value[keys[0]] : undefined;
  }

  // The value of every declared parameter: the request's, else the default.
  function resolveParams(defaults) {
    var given = window.__vexloMotionParams || {};
    var locale = typeof given.locale === 'string' ? given.locale : 'en';
    var out = { locale: locale };
    Object.keys(defaults).forEach(function (key) {
      out[key] = given[key] !== undefined ? given[key] : localized(defaults[key], locale);
    });
    return out;
  }

  function imagesDecoded() {
    var images = Array.prototype.slice.call(document.images);
    return Promise.all(images.map(function (image) {
      if (!image.getAttribute('src')) return null;
      return image.decode ? image.decode().catch(function () { return null; }) : null;
    }));
  }

  function fontsReady() {
    return document.fonts && document.fonts.ready ? document.fonts.ready : Promise.resolve();
  }

  function domReady() {
    if (document.readyState !== 'loading') return Promise.resolve();
    return new Promise(function (resolve) { document.addEventListener('DOMContentLoaded', resolve, { once: true }); });
  }

  // spec.defaults: parameter defaults; spec.defaultDurationMs: the length
  // when the host gives no frame count; spec.build(params, timing): adds
  // the page's content and returns its Animation objects. timing gives the
  // clip's length (durationMs) and outroAt(ms): when an outro of that
  // length must start to end with the clip.
  function run(spec) {
    var render = renderDescription();
    var fps = render.fps > 0 ? render.fps : 30;
    var frames = render.durationFrames || Math.max(1, Math.round((spec.defaultDurationMs || 3000) * fps / 1000));
    var durationMs = frames * 1000 / fps;
    var animations = [];
    var built = domReady().then(function () {
      var timing = {
        durationMs: durationMs,
        outroAt: function (outroMs) { return Math.max(0, durationMs - outroMs); }
      };
      animations = spec.build(resolveParams(spec.defaults || {}), timing, render) || [];
      animations.forEach(function (animation) { animation.pause(); animation.currentTime = 0; });
      return Promise.all([fontsReady(), imagesDecoded()]);
    });
    window.__vexloMotion = {
      width: render.width,
      height: render.height,
      fps: fps,
      durationFrames: frames,
      ready: built,
      seekFrame: function (n) {
        return built.then(function () {
          var ms = Math.min(Math.max(n, 0), frames - 1) * 1000 / fps;
          animations.forEach(function (animation) { animation.currentTime = ms; });
        });
      }
    };
  }

  window.VexloMotionRuntime = Object.freeze({ run: run, localized: localized });
})();
