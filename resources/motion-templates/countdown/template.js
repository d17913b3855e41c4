VexloMotionRuntime.run({
  defaultDurationMs: 3000,
  defaults: {
    label: { ru: 'Начинаем через', uk: 'Починаємо за', en: 'Starting in' },
    accent: '#FF5A36'
  },
  // One digit a second, from the clip's whole seconds down to 1.
  build: function (p, timing) {
    document.querySelector('.label').textContent = p.label;
    var ring = document.querySelector('.ring');
    ring.style.stroke = p.accent;
    var seconds = Math.max(1, Math.ceil(timing.durationMs / 1000 - 1e-9));
    var digits = document.querySelector('.digits');
    var animations = [];
    for (var i = 0; i < seconds; i++) {
      var digit = document.createElement('div');
      digit.className = 'digit';
      digit.textContent = String(seconds - i);
      digits.appendChild(digit);
      animations.push(digit.animate(
        [{ opacity: 0, transform: 'scale(1.4)' }, { opacity: 1, transform: 'scale(1)', offset: 0.15 },
         { opacity: 1, transform: 'scale(1)', offset: 0.85 }, { opacity: 0, transform: 'scale(0.8)' }],
        { duration: 1000, delay: i * 1000, fill: 'none' }));
      animations.push(ring.animate([{ strokeDashoffset: 0 }, { strokeDashoffset: 566 }],
                                   { duration: 1000, delay: i * 1000, fill: i === seconds - 1 ? 'forwards' : 'none' }));
    }
    return animations;
  }
});
