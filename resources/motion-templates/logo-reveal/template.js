VexloMotionRuntime.run({
  defaultDurationMs: 4000,
  defaults: {
    logo: '',
    tagline: { ru: 'Смотрите до конца', uk: 'Дивіться до кінця', en: 'Watch to the end' },
    background: '#FFFFFF'
  },
  build: function (p, timing) {
    var disc = document.querySelector('.disc');
    var logo = document.querySelector('.logo');
    var tagline = document.querySelector('.tagline');
    disc.style.background = p.background;
    if (p.logo) logo.src = p.logo;
    else logo.classList.add('empty');
    tagline.textContent = p.tagline;
    var outro = timing.outroAt(600);
    return [
      disc.animate([{ clipPath: 'circle(0% at 50% 50%)' }, { clipPath: 'circle(50% at 50% 50%)' }],
                   { duration: 700, easing: 'cubic-bezier(.3,.9,.3,1)', fill: 'both' }),
      logo.animate([{ opacity: 0, transform: 'scale(0.7)' }, { opacity: 1, transform: 'scale(1)' }],
                   { duration: 600, delay: 300, easing: 'ease-out', fill: 'both' }),
      tagline.animate([{ opacity: 0, transform: 'translateY(40px)' }, { opacity: 1, transform: 'none' }],
                      { duration: 500, delay: 700, easing: 'ease-out', fill: 'both' }),
      document.querySelector('.frame').animate([{ opacity: 1 }, { opacity: 0 }],
                                               { duration: 600, delay: outro, fill: 'both' })
    ];
  }
});
