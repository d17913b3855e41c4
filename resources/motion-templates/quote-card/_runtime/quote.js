// The quote card's own runtime: the quote is typed in letter by letter, a
// length no keyframe list can say in advance, so the frame is drawn from
// its time directly instead of through paused animations.
(function () {
  'use strict';
  var render = window.__vexloMotionRender || {};
  var given = window.__vexloMotionParams || {};
  var fps = render.fps > 0 ? render.fps : 30;
  var frames = render.durationFrames || Math.round(6 * fps);
  var locale = typeof given.locale === 'string' ? given.locale : 'en';
  var defaults = {
    quote: {
      ru: 'Простота —\nвысшая форма изощрённости.',
      uk: 'Простота —\nнайвища форма витонченості.',
      en: 'Simplicity is\nthe ultimate sophistication.'
    },
    author: { ru: 'Леонардо да Винчи', uk: 'Леонардо да Вінчі', en: 'Leonardo da Vinci' },
    theme: 'dark',
    marks: true,
    scale: 1
  };
  function value(key) {
    if (given[key] !== undefined) return given[key];
    var d = defaults[key];
    return d !== null && typeof d === 'object' ? (d[locale] || d.en) : d;
  }
  var quote = Array.from(String(value('quote')));
  var card, quoteBox, author;

  function clamp01(x) { return Math.min(1, Math.max(0, x)); }

  function draw(n) {
    var t = n / fps;
    var end = frames / fps;
    var typed = Math.floor(clamp01((t - 0.3) / Math.max(0.5, Math.min(2.5, end - 1.2))) * quote.length);
    quoteBox.textContent = quote.slice(0, typed).join('');
    var appear = clamp01(t / 0.4);
    var leave = clamp01((end - t) / 0.5);
    card.style.opacity = String(Math.min(appear, leave));
    card.style.transform = 'translateY(' + ((1 - appear) * 40).toFixed(2) + 'px)';
    author.style.opacity = String(clamp01((t - 0.3 - 2.5) / 0.4) * leave);
  }

  var ready = new Promise(function (resolve) {
    function start() {
      card = document.querySelector('.card');
      quoteBox = document.querySelector('.quote');
      author = document.querySelector('.author');
      card.classList.add(value('theme') === 'light' ? 'light' : 'dark');
      if (!value('marks')) document.querySelector('.mark').classList.add('hidden');
      card.style.setProperty('--scale', String(value('scale')));
      author.textContent = value('author');
      draw(0);
      (document.fonts ? document.fonts.ready : Promise.resolve()).then(resolve);
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
  });

  window.__vexloMotion = {
    width: render.width || 1920,
    height: render.height || 1080,
    fps: fps,
    durationFrames: frames,
    ready: ready,
    seekFrame: function (n) { return ready.then(function () { draw(Math.min(Math.max(n, 0), frames - 1)); }); }
  };
})();
