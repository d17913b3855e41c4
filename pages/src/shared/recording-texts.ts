// The recording chrome's own texts in the three interface languages.
export type Language = 'ru' | 'uk' | 'en';

const t = (ru: string, uk: string, en: string) => ({ ru, uk, en });

export const TEXTS = {
  getReady: t('Приготовьтесь', 'Приготуйтеся', 'Get ready'),
  processing: t('Обработка видео…', 'Обробка відео…', 'Processing video…'),
  // Short enough for one line of the bar, beside its time and four buttons.
  resumingIn: t('Запись через {n}', 'Запис через {n}', 'Resuming in {n}'),
  startingIn: t('Старт через {n}', 'Старт через {n}', 'Starting in {n}'),
  paused: t('Пауза', 'Пауза', 'Paused'),
  recording: t('Запись', 'Запис', 'Recording'),
  pause: t('Приостановить запись', 'Призупинити запис', 'Pause recording'),
  resume: t('Продолжить запись', 'Продовжити запис', 'Resume recording'),
  mute: t('Выключить микрофон', 'Вимкнути мікрофон', 'Mute microphone'),
  unmute: t('Включить микрофон', 'Увімкнути мікрофон', 'Unmute microphone'),
  micDisabled: t('Микрофон отключён в настройках', 'Мікрофон вимкнено в налаштуваннях', 'Microphone is disabled in settings'),
  stop: t('Остановить и сохранить', 'Зупинити та зберегти', 'Stop and save'),
  movePanel: t('Переместить панель', 'Перемістити панель', 'Move panel'),
  panelError: t('Ошибка панели', 'Помилка панелі', 'Panel error'),
  areaFailed: t(
    'Не удалось изменить область записи. Попробуйте ещё раз',
    'Не вдалося змінити область запису. Спробуйте ще раз',
    'Could not change the recording area. Try again',
  ),
  frameLabel: t('Рамка области записи', 'Рамка області запису', 'Recording area frame'),
  launcherLabel: t('Запись презентации', 'Запис презентації', 'Presentation recording'),
  startRecording: t('Начать запись', 'Почати запис', 'Start recording'),
  close: t('Закрыть', 'Закрити', 'Close'),
  source: t('Источник', 'Джерело', 'Source'),
  area: t('Область', 'Область', 'Area'),
  windows: t('Окна', 'Вікна', 'Windows'),
  displays: t('Экраны', 'Екрани', 'Displays'),
  countdown: t('Обратный отсчёт', 'Зворотний відлік', 'Countdown'),
  noCountdown: t('Без отсчёта', 'Без відліку', 'No countdown'),
  seconds: t('{n} сек', '{n} с', '{n} sec'),
  micOff: t('Микрофон выключен', 'Мікрофон вимкнено', 'Microphone off'),
  micSilent: t('Микрофон включён, сигнала нет', 'Мікрофон увімкнено, сигналу немає', 'Microphone on, no signal'),
  micActive: t('Сигнал микрофона есть', 'Сигнал мікрофона є', 'Microphone signal detected'),
  micLoud: t('Сигнал микрофона слишком громкий', 'Сигнал мікрофона надто гучний', 'Microphone input is too loud'),
  microphone: t('Микрофон', 'Мікрофон', 'Microphone'),
  defaultMicrophone: t('Микрофон по умолчанию', 'Мікрофон за замовчуванням', 'Default microphone'),
  sourcesFailed: t('Не удалось загрузить окна и экраны', 'Не вдалося завантажити вікна та екрани', 'Could not load windows and displays'),
  cameraOn: t('Камера включена', 'Камеру увімкнено', 'Camera on'),
  cameraOff: t('Камера выключена', 'Камеру вимкнено', 'Camera off'),
  camera: t('Камера', 'Камера', 'Camera'),
  defaultCamera: t('Камера по умолчанию', 'Камера за замовчуванням', 'Default camera'),
  cameraFallback: t(
    'Выбранная камера недоступна — используется камера по умолчанию',
    'Вибрана камера недоступна — використовується камера за замовчуванням',
    'Selected camera is unavailable — using the default camera',
  ),
  noCameras: t('Камеры не найдены', 'Камери не знайдено', 'No cameras found'),
  previewLabel: t('Предпросмотр камеры', 'Попередній перегляд камери', 'Camera preview'),
  opacity: t('Прозрачность', 'Прозорість', 'Opacity'),
  cameraMode: t('Режим камеры', 'Режим камери', 'Camera mode'),
  recordingQuality: t('Качество записи', 'Якість запису', 'Recording quality'),
  crop: t('Кадрирование', 'Кадрування', 'Crop'),
  teleprompterOpen: t('Открыть суфлёр', 'Відкрити суфлер', 'Open teleprompter'),
  teleprompterShow: t('Показать суфлёр', 'Показати суфлер', 'Show teleprompter'),
  teleprompterHide: t('Скрыть суфлёр', 'Сховати суфлер', 'Hide teleprompter'),
  teleprompterArmed: t('Суфлёр включён для записи', 'Суфлер увімкнено для запису', 'Teleprompter is armed for recording'),
  teleprompterIsOff: t('Суфлёр выключен', 'Суфлер вимкнено', 'Teleprompter is off'),
  teleprompterNotReady: t('Суфлёр ещё не готов', 'Суфлер ще не готовий', 'Teleprompter is not ready yet'),
  micUnavailable: t('Выбранный микрофон недоступен', 'Вибраний мікрофон недоступний', 'The selected microphone is unavailable'),
  micUnmatched: t(
    'Не удалось сопоставить выбранный микрофон для проверки уровня',
    'Не вдалося зіставити вибраний мікрофон для перевірки рівня',
    'The selected microphone could not be matched for level preview',
  ),
} as const;

export type TextKey = keyof typeof TEXTS;

export function text(key: TextKey, language: Language, n?: number | null): string {
  const raw: string = TEXTS[key][language];
  return raw.replace('{n}', n === undefined || n === null ? '…' : String(n));
}

// "ru" when the language could not be read, as the interface's first language.
export function languageOf(code: unknown): Language {
  return code === 'en' || code === 'uk' ? code : 'ru';
}
