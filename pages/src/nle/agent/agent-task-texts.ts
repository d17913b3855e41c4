// The words of the agent's task list in the three interface languages: what
// each method does, said as a person would, and what became of it.
import type { Language } from '../texts';

type Words = { ru: string; uk: string; en: string };
const t = (ru: string, uk: string, en: string): Words => ({ ru, uk, en });

const METHOD_WORDS: Record<string, Words> = {
  'editor.state': t('Смотрит состояние редактора', 'Переглядає стан редактора', 'Looks at the editor'),
  'editor.readTimeline': t('Читает таймлайн', 'Читає таймлайн', 'Reads the timeline'),
  'editor.readClip': t('Читает клип', 'Читає кліп', 'Reads a clip'),
  'editor.listAssets': t('Смотрит медиафайлы проекта', 'Переглядає медіафайли проєкту', 'Looks at the project’s media'),
  'editor.applyCommands': t('Правит монтаж', 'Редагує монтаж', 'Edits the montage'),
  'editor.history': t('Отменяет или повторяет правку', 'Скасовує або повторює правку', 'Undoes or redoes an edit'),
  'editor.select': t('Выделяет клипы', 'Виділяє кліпи', 'Selects clips'),
  'editor.splitAt': t('Разрезает клипы', 'Розрізає кліпи', 'Splits clips'),
  'editor.deleteRange': t('Удаляет отрезок', 'Видаляє відрізок', 'Deletes a stretch'),
  'editor.removeRanges': t('Вырезает отрезки', 'Вирізає відрізки', 'Cuts out stretches'),
  'editor.extendClipEdge': t('Двигает край клипа', 'Зсуває край кліпу', 'Moves a clip’s edge'),
  'editor.staggerCuts': t('Разносит склейки по дорожкам', 'Розносить склейки по доріжках', 'Staggers the cuts across tracks'),
  'editor.auditCutEdges': t('Проверяет края склеек', 'Перевіряє краї склейок', 'Checks the edges of cuts'),
  'editor.syncByAudio': t('Выравнивает записи по звуку', 'Вирівнює записи за звуком', 'Lines up recordings by sound'),
  'playback.state': t('Смотрит воспроизведение', 'Переглядає відтворення', 'Looks at playback'),
  'playback.play': t('Запускает воспроизведение', 'Запускає відтворення', 'Starts playback'),
  'playback.pause': t('Ставит на паузу', 'Ставить на паузу', 'Pauses playback'),
  'playback.seek': t('Переходит к моменту', 'Переходить до моменту', 'Moves the playhead'),
  'media.preflight': t('Проверяет файлы для импорта', 'Перевіряє файли для імпорту', 'Checks files to import'),
  'media.import': t('Импортирует файлы', 'Імпортує файли', 'Imports files'),
  'assets.append': t('Добавляет медиафайл на таймлайн', 'Додає медіафайл на таймлайн', 'Adds media to the timeline'),
  'export.preflight': t('Проверяет экспорт', 'Перевіряє експорт', 'Checks an export'),
  'export.start': t('Экспортирует видео', 'Експортує відео', 'Exports the video'),
  'jobs.get': t('Следит за задачей программы', 'Стежить за завданням програми', 'Follows a job of the program'),
  'jobs.cancel': t('Отменяет задачу программы', 'Скасовує завдання програми', 'Cancels a job of the program'),
  'captions.models': t('Смотрит модели распознавания речи', 'Переглядає моделі розпізнавання мовлення', 'Looks at the speech models'),
  'transcript.fillers': t('Ищет слова-паразиты', 'Шукає слова-паразити', 'Looks for filler words'),
  'transcript.falseStarts': t('Ищет фальстарты', 'Шукає фальстарти', 'Looks for false starts'),
  'motion.listTemplates': t('Смотрит шаблоны анимации', 'Переглядає шаблони анімації', 'Looks at the motion templates'),
  'motion.create': t('Создаёт анимацию', 'Створює анімацію', 'Makes a motion graphic'),
  'motion.place': t('Ставит анимацию на таймлайн', 'Ставить анімацію на таймлайн', 'Places a motion graphic'),
  'motion.updateParams': t('Меняет анимацию', 'Змінює анімацію', 'Changes a motion graphic'),
  'motion.renderFrame': t('Рисует кадр анимации', 'Малює кадр анімації', 'Draws a frame of a motion graphic'),
  'tracking.models': t('Смотрит модели трекинга', 'Переглядає моделі трекінгу', 'Looks at the tracking models'),
  'tracking.list': t('Смотрит результаты трекинга', 'Переглядає результати трекінгу', 'Looks at the tracking results'),
  'tracking.read': t('Читает результат трекинга', 'Читає результат трекінгу', 'Reads a tracking result'),
  'tracking.track': t('Отслеживает движение в клипе', 'Відстежує рух у кліпі', 'Tracks motion in a clip'),
  'reels.state': t('Смотрит проект Reels', 'Переглядає проєкт Reels', 'Looks at the Reels project'),
  'reels.createPreflight': t('Проверяет новый проект Reels', 'Перевіряє новий проєкт Reels', 'Checks a new Reels project'),
  'reels.create': t('Создаёт проект Reels', 'Створює проєкт Reels', 'Makes a Reels project'),
  'reels.execute': t('Правит проект Reels', 'Редагує проєкт Reels', 'Edits the Reels project'),
  'reels.transcribe': t('Распознаёт речь', 'Розпізнає мовлення', 'Transcribes the speech'),
  'reels.jobStatus': t('Следит за задачей программы', 'Стежить за завданням програми', 'Follows a job of the program'),
  'reels.jobCancel': t('Отменяет задачу программы', 'Скасовує завдання програми', 'Cancels a job of the program'),
  'reels.exportMoments': t('Экспортирует фрагменты', 'Експортує фрагменти', 'Exports the moments'),
  'reels.pauses.find': t('Ищет паузы', 'Шукає паузи', 'Looks for pauses'),
  'reels.pauses.remove': t('Убирает паузы', 'Прибирає паузи', 'Removes pauses'),
  'reels.transcript.read': t('Читает расшифровку', 'Читає розшифровку', 'Reads the transcript'),
  'reels.transcript.search': t('Ищет в расшифровке', 'Шукає в розшифровці', 'Searches the transcript'),
  'reels.transcript.replace': t('Исправляет расшифровку', 'Виправляє розшифровку', 'Corrects the transcript'),
  'reels.transcript.case': t('Меняет регистр в расшифровке', 'Змінює регістр у розшифровці', 'Changes letter case in the transcript'),
  'reels.captions.create': t('Создаёт субтитры', 'Створює субтитри', 'Makes captions'),
  'reels.captions.style': t('Оформляет субтитры', 'Оформлює субтитри', 'Styles the captions'),
  'reels.captions.featureWord': t('Выделяет слово в субтитрах', 'Виділяє слово в субтитрах', 'Features a word in the captions'),
  'reels.captions.suggestFeatures': t('Подбирает слова для выделения', 'Добирає слова для виділення', 'Suggests words to feature'),
  'reels.scene.read': t('Смотрит сцену', 'Переглядає сцену', 'Looks at the scene'),
  'reels.scene.apply': t('Меняет сцену', 'Змінює сцену', 'Changes the scene'),
  'reels.scene.layouts': t('Смотрит раскладки сцены', 'Переглядає розкладки сцени', 'Looks at the scene layouts'),
  'reels.scene.saveLayout': t('Сохраняет раскладку сцены', 'Зберігає розкладку сцени', 'Saves a scene layout'),
  'reels.scene.deleteLayout': t('Удаляет раскладку сцены', 'Видаляє розкладку сцени', 'Deletes a scene layout'),
};

// Why a call of the agent's did not go through, one sentence for a person.
const REFUSAL_WORDS: Record<string, Words> = {
  INVALID_REQUEST: t('Не выполнено: запрос помощника неверен.', 'Не виконано: запит помічника хибний.', 'Not done: the assistant’s request was malformed.'),
  SCOPE_MISMATCH: t('Не выполнено: запрос относился к другому проекту.', 'Не виконано: запит стосувався іншого проєкту.', 'Not done: the request was meant for another project.'),
  REVISION_CONFLICT: t('Не выполнено: проект изменился после того, как помощник его прочитал.', 'Не виконано: проєкт змінився після того, як помічник його прочитав.', 'Not done: the project changed after the assistant last read it.'),
  OPERATION_CONFLICT: t('Не выполнено: помощник повторил запрос с другими данными.', 'Не виконано: помічник повторив запит з іншими даними.', 'Not done: the assistant repeated a request with other data.'),
  BUSY: t('Не выполнено: редактор занят другой правкой.', 'Не виконано: редактор зайнятий іншою правкою.', 'Not done: the editor was busy with another edit.'),
  LOCKED: t('Не выполнено: дорожка заблокирована.', 'Не виконано: доріжку заблоковано.', 'Not done: a track is locked.'),
  NOT_FOUND: t('Не выполнено: нужного клипа, дорожки или файла нет.', 'Не виконано: потрібного кліпу, доріжки чи файлу немає.', 'Not done: a clip, track or file it named does not exist.'),
  COMMAND_REJECTED: t('Не выполнено: такая правка недопустима.', 'Не виконано: така правка неприпустима.', 'Not done: the edit is not allowed.'),
  SESSION_LIMIT: t('Не выполнено: помощник исчерпал запросы; откройте редактор заново.', 'Не виконано: помічник вичерпав запити; відкрийте редактор знову.', 'Not done: the assistant used up its requests; open the editor again.'),
  INVALID_RANGE: t('Не выполнено: отрезок вне таймлайна.', 'Не виконано: відрізок поза таймлайном.', 'Not done: the stretch lies outside the timeline.'),
  EMPTY_RANGE: t('Не выполнено: в отрезке нет клипов.', 'Не виконано: у відрізку немає кліпів.', 'Not done: the stretch holds no clips.'),
  UNSUPPORTED_EDIT: t('Не выполнено: сначала разрежьте анимированные клипы и переходы.', 'Не виконано: спершу розріжте анімовані кліпи й переходи.', 'Not done: split animated clips and transitions first.'),
  INVALID_PROJECT: t('Не выполнено: проект стал бы неверным.', 'Не виконано: проєкт став би хибним.', 'Not done: the project would become invalid.'),
  UNAVAILABLE: t('Не выполнено: сейчас это недоступно в редакторе.', 'Не виконано: зараз це недоступно в редакторі.', 'Not done: the editor cannot do this now.'),
  UNSUPPORTED_MODE: t('Не выполнено: это есть только в проектах Reels.', 'Не виконано: це є лише в проєктах Reels.', 'Not done: this is only in Reels projects.'),
};
const FAILED = t('Не удалось: подробности в ответе помощнику.', 'Не вдалося: подробиці у відповіді помічникові.', 'Failed; the assistant was told why.');

const WORDS = {
  tasks: t('Задачи ИИ-помощника', 'Завдання ШІ-помічника', 'AI assistant’s tasks'),
  tasksEmpty: t('Помощник пока ничего не делал.', 'Помічник поки нічого не робив.', 'The assistant has done nothing yet.'),
  running: t('выполняется…', 'виконується…', 'under way…'),
  done: t('готово', 'готово', 'done'),
  moment: t('Фрагмент «{n}»', 'Фрагмент «{n}»', 'Moment “{n}”'),
  jobQueued: t('задача ждёт очереди', 'завдання чекає на чергу', 'the job waits its turn'),
  jobRunning: t('задача выполнена на {n} %', 'завдання виконано на {n} %', 'the job is {n} % done'),
  jobFinishing: t('задача завершается', 'завдання завершується', 'the job is finishing'),
  jobCompleted: t('задача завершена', 'завдання завершено', 'the job has finished'),
  jobFailed: t('задача не удалась', 'завдання не вдалося', 'the job failed'),
  jobCancelled: t('задача отменена', 'завдання скасовано', 'the job was cancelled'),
  // The toggle's own line: how many calls are under way.
  underWay: t('Помощник: {n}', 'Помічник: {n}', 'Assistant: {n}'),
  idle: t('Задачи помощника', 'Завдання помічника', 'Assistant’s tasks'),
  other: t('Другой запрос помощника', 'Інший запит помічника', 'Another request of the assistant'),
} as const;

export type TaskWord = keyof typeof WORDS;

export function taskWord(key: TaskWord, language: Language, n?: string | number): string {
  return WORDS[key][language].replace('{n}', n === undefined ? '' : String(n));
}

// What the call does; a method outside the list is said as another request.
export function methodWords(method: string, language: Language): string {
  return (Object.prototype.hasOwnProperty.call(METHOD_WORDS, method) ? METHOD_WORDS[method] : WORDS.other)[language];
}

export function hasMethodWords(method: string): boolean {
  return Object.prototype.hasOwnProperty.call(METHOD_WORDS, method);
}

export function refusalWords(code: string, language: Language): string {
  return (Object.prototype.hasOwnProperty.call(REFUSAL_WORDS, code) ? REFUSAL_WORDS[code] : FAILED)[language];
}
