VexloMotionRuntime.run({
  defaultDurationMs: 5000,
  defaults: {
    name: { ru: 'Анна Петрова', uk: 'Ганна Петренко', en: 'Anna Peterson' },
    role: { ru: 'Ведущая', uk: 'Ведуча', en: 'Host' },
    photo: '',
    accent: '#2F6BFF'
  },
  build: function (p, timing) {
    var card = document.querySelector('.card');
    document.querySelector('.name').textContent = p.name;
    document.querySelector('.role').textContent = p.role;
    document.querySelector('.bar').style.background = p.accent;
    var photo = document.querySelector('.photo');
    if (p.photo) photo.querySelector('img').src = p.photo;
    else photo.classList.add('empty');
    var outro = timing.outroAt(500);
    return [
      card.animate([{ opacity: 0, transform: 'translateX(-80px)' }, { opacity: 1, transform: 'none' }],
                   { duration: 600, easing: 'cubic-bezier(.2,.8,.2,1)', fill: 'both' }),
      photo.animate([{ transform: 'scale(0.6)' }, { transform: 'scale(1)' }],
                    { duration: 500, delay: 100, easing: 'ease-out', fill: 'both' }),
      document.querySelector('.frame').animate([{ opacity: 1 }, { opacity: 0 }], { duration: 500, delay: outro, fill: 'both' })
    ];
  }
});
