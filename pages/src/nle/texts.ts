// The editor page's texts in the three interface languages.
export type Language = 'ru' | 'uk' | 'en';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

export const TEXTS = {
  startTitle: t('Видеоредактор', 'Відеоредактор', 'Video editor'),
  blankMontage: t('Новый пустой проект', 'Новий порожній проєкт', 'New empty project'),
  openProject: t('Открыть проект…', 'Відкрити проєкт…', 'Open project…'),
  // The program answers the last recording's project of this run, else the
  // project in the recordings folder saved last: a project, not a recording.
  latestProject: t('Последний проект', 'Останній проєкт', 'Latest project'),
  noLatest: t('В папке записей нет проектов', 'У теці записів немає проєктів', 'The recordings folder holds no project'),
  recoveryTitle: t('Восстановление', 'Відновлення', 'Recovery'),
  recoveryEmpty: t('Нет несохранённой работы, которую можно вернуть', 'Немає незбереженої роботи, яку можна повернути', 'There is no unsaved work to bring back'),
  recoveredEdits: t(
    'Несохранённые правки возвращены.',
    'Незбережені правки повернуто.',
    'Your unsaved edits were brought back.',
  ),
  recoveryOpenedSaved: t(
    'Открыта сохранённая версия {n}.',
    'Відкрито збережену версію {n}.',
    'The saved version {n} was opened.',
  ),
  recoveryCheckpointLost: t(
    'Контрольная точка восстановления повреждена и не использована.',
    'Контрольну точку відновлення пошкоджено, її не використано.',
    'A recovery checkpoint is damaged and was not used.',
  ),
  recoveryLinesLost: t(
    'Не восстановлено правок из журнала: {n} — без более ранних правок их нельзя применить.',
    'Не відновлено правок із журналу: {n} — без попередніх правок їх не можна застосувати.',
    'Edits not recovered from the journal: {n}; they cannot be applied without the edits before them.',
  ),
  openFailed: t('Не удалось открыть проект: {n}', 'Не вдалося відкрити проєкт: {n}', 'Could not open the project: {n}'),
  untitled: t('Без названия', 'Без назви', 'Untitled'),
  media: t('Медиа', 'Медіа', 'Media'),
  importMedia: t('Импорт…', 'Імпорт…', 'Import…'),
  addToTimeline: t('Добавить на таймлайн', 'Додати на таймлайн', 'Add to timeline'),
  offline: t('Нет файла', 'Немає файлу', 'Offline'),
  relink: t('Найти файл…', 'Знайти файл…', 'Relink…'),
  proxyProgress: t('Прокси {n} %', 'Проксі {n} %', 'Proxy {n} %'),
  proxyReady: t('Прокси', 'Проксі', 'Proxy'),
  proxyFailed: t('Прокси не создано', 'Проксі не створено', 'No proxy'),
  // The failed proxy badge's tooltip: what it means for the person; the
  // program's own text of the failure goes to the log.
  proxyFailedTip: t(
    'Облегчённую копию для плавного просмотра сделать не удалось, и просмотр идёт по исходному файлу: проверьте место на диске и права на папку проекта, затем откройте проект снова.',
    'Полегшену копію для плавного перегляду зробити не вдалося, і перегляд іде за вихідним файлом: перевірте місце на диску та права на теку проєкту, потім відкрийте проєкт знову.',
    'The light copy for smooth playback could not be made, so the preview plays the original file: check the free disk space and the project folder’s permissions, then open the project again.',
  ),
  mediaEmpty: t('Импортируйте видео, звук или картинки', 'Імпортуйте відео, звук або зображення', 'Import video, sound or pictures'),
  preview: t('Просмотр', 'Перегляд', 'Preview'),
  play: t('Воспроизвести', 'Відтворити', 'Play'),
  pause: t('Пауза', 'Пауза', 'Pause'),
  timeline: t('Таймлайн', 'Таймлайн', 'Timeline'),
  zoomIn: t('Крупнее', 'Більше', 'Zoom in'),
  zoomOut: t('Мельче', 'Менше', 'Zoom out'),
  snapping: t('Привязка', 'Прив’язка', 'Snapping'),
  split: t('Разрезать', 'Розрізати', 'Split'),
  delete: t('Удалить', 'Видалити', 'Delete'),
  undo: t('Отменить', 'Скасувати', 'Undo'),
  redo: t('Повторить', 'Повторити', 'Redo'),
  save: t('Сохранить', 'Зберегти', 'Save'),
  saved: t('Сохранено', 'Збережено', 'Saved'),
  journalled: t('Правки сохранятся даже при сбое', 'Правки збережуться навіть у разі збою', 'Your edits are kept even if the program stops'),
  saving: t('Сохраняю…', 'Зберігаю…', 'Saving…'),
  saveFailed: t('Не удалось сохранить проект: {n}', 'Не вдалося зберегти проєкт: {n}', 'Could not save the project: {n}'),
  diskFull: t(
    'Диск заполнен: ваши изменения не потеряны и будут сохранены, когда появится место',
    'Диск заповнено: ваші зміни не втрачено, їх буде збережено, коли з’явиться місце',
    'The disk is full: your changes are kept and will be saved when there is room',
  ),
  recoveryRequired: t(
    'Файлы проекта изменились вне редактора, поэтому правки сюда не сохранить: откройте проект заново',
    'Файли проєкту змінилися поза редактором, тому правки сюди не зберегти: відкрийте проєкт знову',
    'The project’s files changed outside the editor, so edits cannot be saved here: open the project again',
  ),
  previewReport: t('Отчёт', 'Звіт', 'Report'),
  simplifiedPreview: t('Упрощённый просмотр', 'Спрощений перегляд', 'Simplified preview'),
  // What the simplified drawing leaves out, named in its mark.
  leftOutMotion: t('без шаблона анимации «{n}»', 'без шаблону анімації «{n}»', 'without motion template “{n}”'),
  leftOutMatte: t('без маски человека на «{n}»', 'без маски людини на «{n}»', 'without person matte on “{n}”'),
  leftOutOverlay: t('без наложения «{n}»', 'без накладання «{n}»', 'without overlay “{n}”'),
  previewReportTitle: t(
    'Сохранить отчёт о воспроизведении рядом с журналами программы',
    'Зберегти звіт про відтворення поруч із журналами програми',
    'Save a report on the playback beside the program’s logs',
  ),
  previewReportSaved: t('Отчёт о просмотре сохранён для разработчиков.', 'Звіт про перегляд збережено для розробників.', 'Preview report saved for the developers.'),
  previewReportFailed: t('Отчёт не сохранён: {n}', 'Звіт не збережено: {n}', 'The report was not saved: {n}'),
  previewSoundFailed: t(
    'Предпросмотр идёт без звука: программа не смогла его свести. В экспорте звук будет.',
    'Попередній перегляд іде без звуку: програма не змогла його звести. В експорті звук буде.',
    'The preview plays without sound: the program could not mix it. The export keeps the sound.',
  ),
  closeTitle: t('Сохранить и закрыть редактор', 'Зберегти й закрити редактор', 'Save and close the editor'),
  consolidateAsset: t('Копировать в проект', 'Копіювати в проєкт', 'Copy into the project'),
  consolidateAssetTitle: t(
    'Скопировать файл в папку проекта',
    'Скопіювати файл до теки проєкту',
    'Copy the file into the project folder',
  ),
  consolidateProject: t('Собрать медиа в проект', 'Зібрати медіа в проєкт', 'Copy all media into the project'),
  consolidating: t('Копирую медиа в проект: {n}…', 'Копіюю медіа в проєкт: {n}…', 'Copying media into the project: {n}…'),
  consolidated: t('Медиа в папке проекта', 'Медіа в теці проєкту', 'The media is in the project folder'),
  consolidateFailed: t('Не удалось скопировать медиа: {n}', 'Не вдалося скопіювати медіа: {n}', 'Could not copy the media: {n}'),
  importUnreadable: t(
    'Файл «{n}» не читается как видео, звук или картинка, он не добавлен',
    'Файл «{n}» не читається як відео, звук або зображення, його не додано',
    'The file “{n}” cannot be read as video, sound or a picture, so it was not added',
  ),
  editFailed: t('Правка не принята: {n}', 'Правку не прийнято: {n}', 'The edit was refused: {n}'),
  // A panel's own failure, said by the panel in a whole sentence.
  panelFailed: t('{n}', '{n}', '{n}'),
  journalFailed: t(
    'Последнюю правку не удалось записать в журнал восстановления',
    'Останню правку не вдалося записати до журналу відновлення',
    'The last edit could not be written to the recovery journal',
  ),
  packageGone: t(
    'Папку проекта переместили или удалили, пока он был открыт. Правки сохранены: после перезапуска они будут на начальном экране в разделе «Восстановление».',
    'Теку проєкту перемістили або видалили, поки він був відкритий. Правки збережено: після перезапуску вони будуть на початковому екрані в розділі «Відновлення».',
    'The project’s folder was moved or deleted while it was open. Your edits are kept: after a restart they are on the start screen under Recovery.',
  ),
  saveElsewhere: t('Сохранить как новый проект…', 'Зберегти як новий проєкт…', 'Save as a new project…'),
  discardConfirm: t(
    'Последние правки не записаны в журнал восстановления и могут потеряться. Всё равно перейти?',
    'Останні правки не записано до журналу відновлення, їх можна втратити. Усе одно перейти?',
    'The latest edits are not in the recovery journal and may be lost. Go on anyway?',
  ),
  inspector: t('Свойства', 'Властивості', 'Inspector'),
  noSelection: t('Выберите клип на таймлайне', 'Виберіть кліп на таймлайні', 'Select a clip on the timeline'),
  opacity: t('Непрозрачность', 'Непрозорість', 'Opacity'),
  positionX: t('Положение X', 'Положення X', 'Position X'),
  positionY: t('Положение Y', 'Положення Y', 'Position Y'),
  scale: t('Масштаб', 'Масштаб', 'Scale'),
  rotation: t('Поворот', 'Поворот', 'Rotation'),
  gain: t('Громкость, дБ', 'Гучність, дБ', 'Gain, dB'),
  muted: t('Без звука', 'Без звуку', 'Muted'),
  speed: t('Скорость', 'Швидкість', 'Speed'),
  effects: t('Эффекты', 'Ефекти', 'Effects'),
  keyframesN: t('ключевых кадров: {n}', 'ключових кадрів: {n}', 'keyframes: {n}'),
  captions: t('Субтитры', 'Субтитри', 'Captions'),
  captionsUnavailable: t(
    'Субтитры этой сборки ещё не подключены к редактору',
    'Субтитри цієї збірки ще не під’єднано до редактора',
    'Captions are not connected to the editor in this build yet',
  ),
  importCaptions: t('Импорт субтитров…', 'Імпорт субтитрів…', 'Import captions…'),
  captionsEmpty: t('Субтитров пока нет', 'Субтитрів поки немає', 'No captions yet'),
  addCaption: t('Добавить субтитр', 'Додати субтитр', 'Add caption'),
  newCue: t('Новый субтитр', 'Новий субтитр', 'New caption'),
  cueStart: t('Начало, с', 'Початок, с', 'Start, s'),
  cueEnd: t('Конец, с', 'Кінець, с', 'End, s'),
  cueText: t('Текст субтитра', 'Текст субтитру', 'Caption text'),
  deleteCue: t('Удалить субтитр', 'Видалити субтитр', 'Delete caption'),
  cueTimesInvalid: t(
    'Субтитр должен начинаться раньше, чем заканчивается, и не раньше нуля',
    'Субтитр має починатися раніше, ніж закінчується, і не раніше нуля',
    'A caption must start before it ends, and not before zero',
  ),
  cueTextInvalid: t(
    'Текст субтитра не может быть пустым или длиннее 16 КБ',
    'Текст субтитру не може бути порожнім або довшим за 16 КБ',
    'A caption needs text, at most 16 KB of it',
  ),
  captionsNeedSave: t(
    'Сохраните проект, чтобы записывать субтитры',
    'Збережіть проєкт, щоб записувати субтитри',
    'Save the project to write captions',
  ),
  export: t('Экспорт', 'Експорт', 'Export'),
  exportUnavailable: t(
    'Экспорт этой сборки ещё не подключён к редактору',
    'Експорт цієї збірки ще не під’єднано до редактора',
    'Export is not connected to the editor in this build yet',
  ),
  exportFormat: t('Формат', 'Формат', 'Format'),
  exportQuality: t('Качество', 'Якість', 'Quality'),
  qualityFast: t('Быстро', 'Швидко', 'Fast'),
  qualityBalanced: t('Сбалансированно', 'Збалансовано', 'Balanced'),
  qualityBest: t('Наилучшее', 'Найкраща', 'Best'),
  exportSize: t('Размер', 'Розмір', 'Size'),
  sizeOriginal: t('Как в проекте', 'Як у проєкті', 'Same as the project'),
  destination: t('Куда сохранить', 'Куди зберегти', 'Destination'),
  chooseDestination: t('Выбрать…', 'Вибрати…', 'Choose…'),
  noDestination: t('Файл не выбран', 'Файл не вибрано', 'No file chosen'),
  startExport: t('Экспортировать', 'Експортувати', 'Export'),
  cancel: t('Отмена', 'Скасувати', 'Cancel'),
  reveal: t('Показать в папке', 'Показати в теці', 'Show in folder'),
  exportDone: t('Готово: {n}', 'Готово: {n}', 'Done: {n}'),
  exportFailed: t('Экспорт не удался: {n}', 'Експорт не вдався: {n}', 'The export failed: {n}'),
  exportCancelled: t('Экспорт отменён', 'Експорт скасовано', 'The export was cancelled'),
  exportRoute: t('Способ', 'Спосіб', 'Route'),
  routeAuto: t('Автоматически', 'Автоматично', 'Automatic'),
  routeVaderaziz: t('Vaderaziz (быстрый, через процессор)', 'Vaderaziz (швидкий, через процесор)', 'Vaderaziz (fast, on the processor)'),
  routeCompatible: t('Совместимый (через процессор)', 'Сумісний (через процесор)', 'Compatible (on the processor)'),
  hardwareAcceleration: t('Аппаратное ускорение', 'Апаратне прискорення', 'Hardware acceleration'),
  progressFrames: t('кадр {n}', 'кадр {n}', 'frame {n}'),
  progressSpeed: t('{n} кадр/с', '{n} кадр/с', '{n} fps'),
  progressLeft: t('осталось {n}', 'залишилось {n}', '{n} left'),
  close: t('Закрыть', 'Закрити', 'Close'),
  home: t('К началу', 'На початок', 'Start screen'),
  inOut: t('Отрезок {n}', 'Відрізок {n}', 'Range {n}'),
  timecodeMeaning: t(
    'Время: часы:минуты:секунды, после точки — доли секунды',
    'Час: години:хвилини:секунди, після крапки — частки секунди',
    'Time: hours:minutes:seconds, with hundredths of a second after the point',
  ),
  clockMeaning: t(
    'Время кадра на экране: часы:минуты:секунды.миллисекунды; после черты — длина экспорта',
    'Час кадру на екрані: години:хвилини:секунди.мілісекунди; після риски — довжина експорту',
    'Time of the frame on screen: hours:minutes:seconds.milliseconds; after the slash, the length of the export',
  ),
  track: t('Дорожка', 'Доріжка', 'Track'),
  // The one setting of the program's that belongs to the editor, worded as
  // the settings window words it.
  agentBridge: t('Разрешить ИИ-помощникам управлять редактором', 'Дозволити ШІ-помічникам керувати редактором', 'Allow AI assistants to control the editor'),
  agentBridgeHint: t('Только с этого компьютера.', 'Лише з цього комп’ютера.', 'Only from this computer.'),
  agentBridgeStillRuns: t(
    'Доступ всё ещё открыт: его держат переменная окружения или файл-метка.',
    'Доступ досі відкритий: його тримають змінна середовища або файл-позначка.',
    'Still open: the environment or a marker file keeps it on.',
  ),
  agentBridgeRefused: t('Настройка не сохранена: {n}', 'Налаштування не збережено: {n}', 'The setting was not saved: {n}'),
} as const;

export type TextKey = keyof typeof TEXTS;

export function text(key: TextKey, language: Language, n?: string | number): string {
  const raw: string = TEXTS[key][language];
  return raw.replace('{n}', n === undefined ? '' : String(n));
}

// The stored language when it is one of ours, else the browser's: Ukrainian
// for "uk…", Russian for "ru…" and "be…", English for everything else.
// A project's name as shown: a montage the person never named carries the
// word for "untitled" in the language it was made in, and is shown in the
// language of the interface now; a name the person gave is shown as given.
export function projectName(name: unknown, language: Language): string {
  if (typeof name !== 'string' || !name) return TEXTS.untitled[language];
  return Object.values(TEXTS.untitled).includes(name) ? TEXTS.untitled[language] : name;
}

export function pageLanguage(stored: unknown, browser: string): Language {
  if (stored === 'ru' || stored === 'uk' || stored === 'en') return stored;
  const b = browser.toLowerCase();
  if (b.startsWith('uk')) return 'uk';
  if (b.startsWith('ru') || b.startsWith('be')) return 'ru';
  return 'en';
}
