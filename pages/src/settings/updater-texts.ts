// The updater panel's texts in the three interface languages, and the
// words for each refusal code the update commands answer with.
import type { Language, Localized } from './texts';
import type { Headline, WaitingName } from './updater-model';
import { refusalOf, type PreparationRefusal } from './updater-refusal';

const t = (ru: string, uk: string, en: string): Localized => ({ ru, uk, en });

const HEADLINES: Record<Headline, Localized> = {
  notConfigured: t('Обновления в этой сборке не настроены.', 'Оновлення в цій збірці не налаштовано.', 'Updates are not configured in this build.'),
  recoveryRequired: t('Данные обновления требуют восстановления. Перезапустите Vexlo.', 'Дані оновлення потребують відновлення. Перезапустіть Vexlo.', 'The update data needs recovery. Restart Vexlo.'),
  unknown: t('Состояние обновления неизвестно.', 'Стан оновлення невідомий.', 'The update state is unknown.'),
  idle: t('Проверка обновлений не выполнялась.', 'Перевірка оновлень не виконувалася.', 'No update check has run yet.'),
  checking: t('Проверка обновлений…', 'Перевірка оновлень…', 'Checking for updates…'),
  available: t('Доступна новая версия.', 'Доступна нова версія.', 'A new version is available.'),
  downloading: t('Загрузка обновления…', 'Завантаження оновлення…', 'Downloading the update…'),
  ready: t('Обновление загружено и проверено.', 'Оновлення завантажено й перевірено.', 'The update is downloaded and verified.'),
  pendingInstall: t('Сохранённое обновление ждёт установки. Проверьте обновления, чтобы продолжить.', 'Збережене оновлення чекає на встановлення. Перевірте оновлення, щоб продовжити.', 'A saved update awaits installation. Check for updates to go on.'),
  cancelling: t('Загрузка отменяется…', 'Завантаження скасовується…', 'Cancelling the download…'),
  cancelled: t('Загрузка отменена.', 'Завантаження скасовано.', 'The download was cancelled.'),
  noUpdate: t('У вас последняя версия.', 'У вас остання версія.', 'You have the latest version.'),
  failed: t('Проверка или загрузка не удалась.', 'Перевірка або завантаження не вдалися.', 'The check or the download failed.'),
  preparing: t('Подготовка к установке: сохраняется ваша работа.', 'Підготовка до встановлення: зберігається ваша робота.', 'Preparing the installation: your work is being saved.'),
  installing: t('Установка… Vexlo закроется и запустится снова.', 'Встановлення… Vexlo закриється й запуститься знову.', 'Installing… Vexlo will close and start again.'),
  stopped: t('Подготовка остановлена, ничего не установлено. Можно попробовать снова.', 'Підготовку зупинено, нічого не встановлено. Можна спробувати знову.', 'The preparation stopped and nothing was installed. You can try again.'),
};

const WAITING: Record<WaitingName, Localized> = {
  settings_save: t('Сохранение настроек', 'Збереження налаштувань', 'Saving the settings'),
  library_save: t('Сохранение библиотеки пользователя', 'Збереження бібліотеки користувача', 'Saving your library'),
  editor_save: t('Сохранение документов редактора изображений', 'Збереження документів редактора зображень', 'Saving the image editor’s documents'),
  nle_save: t('Сохранение проекта видеоредактора', 'Збереження проєкту відеоредактора', 'Saving the video editor’s project'),
  reels_save: t('Сохранение проекта роликов', 'Збереження проєкту роликів', 'Saving the reels project'),
  presentation_save: t('Сохранение презентации', 'Збереження презентації', 'Saving the presentation'),
  sticker_database: t('Окно настроек и окна захвата', 'Вікно налаштувань і вікна захоплення', 'The settings window and the capture windows'),
  nle_renderer: t('Остановка отрисовки видеоредактора', 'Зупинка відтворення відеоредактора', 'Stopping the video editor’s renderer'),
  integration_coverage: t('Не все части программы готовы к обновлению', 'Не всі частини програми готові до оновлення', 'Not every part of the program is ready for updates'),
  window_inventory: t('Набор окон изменился', 'Набір вікон змінився', 'The set of windows changed'),
};

const UI = {
  version: t('Версия', 'Версія', 'Version'),
  check: t('Проверить обновления', 'Перевірити оновлення', 'Check for updates'),
  download: t('Загрузить', 'Завантажити', 'Download'),
  install: t('Установить и перезапустить', 'Встановити й перезапустити', 'Install and restart'),
  cancelDownload: t('Отменить загрузку', 'Скасувати завантаження', 'Cancel the download'),
  cancelPreparation: t('Отменить установку', 'Скасувати встановлення', 'Cancel the installation'),
  waitingFor: t('Ожидание:', 'Очікування:', 'Waiting for:'),
  progress: t('Ход загрузки', 'Хід завантаження', 'Download progress'),
};
export type UpdaterTextKey = keyof typeof UI;

export const headlineText = (h: Headline, language: Language): string => HEADLINES[h][language];
export const waitingText = (n: WaitingName, language: Language): string => WAITING[n][language];
export const updaterText = (k: UpdaterTextKey, language: Language): string => UI[k][language];

// Refusals by their code; a code that starts with the one prefix row (the
// preflight's snapshot, whose refusal is its family's text) gets that
// family's words. The first row that matches wins.
const WINDOW_CHANGED = t('После сохранения открылось или закрылось окно. Ничего не установлено, окна остались как есть.', 'Після збереження відкрилося чи закрилося вікно. Нічого не встановлено, вікна лишилися як є.', 'A window was opened or closed after your work was saved. Nothing was installed and the windows stay as they are.');
// The capture windows' refusals of an update, each by its code.
const OVERLAY_CODES = [
  'OVERLAY_UPDATE_NOT_CONFIGURED', 'OVERLAY_UPDATE_FROZEN', 'OVERLAY_UPDATE_BUSY', 'OVERLAY_UPDATE_STALE_OPERATION',
  'OVERLAY_UPDATE_STALE_GENERATION', 'OVERLAY_UPDATE_PINNED', 'OVERLAY_UPDATE_STALE_PIN',
];
const CAPTURE_WINDOWS_BUSY = t('Окна захвата заняты.', 'Вікна захоплення зайняті.', 'The capture windows are busy.');
const REFUSALS: [code: string, words: Localized][] = [
  ['UPDATE_DOWNLOAD_FORBIDDEN', t('Это доступно только в окне настроек.', 'Це доступно лише у вікні налаштувань.', 'Only the settings window can do this.')],
  ['UPDATE_DOWNLOAD_NOT_CONFIGURED', HEADLINES.notConfigured],
  ['UPDATE_DOWNLOAD_NOT_IDLE', t('Проверка или загрузка уже идёт либо обновление уже загружено.', 'Перевірка або завантаження вже триває чи оновлення вже завантажено.', 'A check or download is under way, or the update is already downloaded.')],
  ['UPDATE_WORKER_BUSY', t('Проверка или загрузка уже идёт.', 'Перевірка або завантаження вже триває.', 'A check or download is already under way.')],
  ['UPDATE_WORKER_STALE', t('Эта загрузка уже закончилась.', 'Це завантаження вже завершилося.', 'That download has already ended.')],
  ['UPDATE_WORKER_IDLE', t('Загрузка не идёт.', 'Завантаження не триває.', 'No download is running.')],
  ['UPDATE_DOWNLOAD_NOT_READY', t('Обновление ещё не загружено.', 'Оновлення ще не завантажено.', 'The update is not downloaded yet.')],
  ['UPDATE_DOWNLOAD_RECOVERY_REQUIRED', HEADLINES.recoveryRequired],
  ['UPDATE_PREPARATION_NOT_READY', t('Ещё не всё сохранено.', 'Ще не все збережено.', 'Not everything is saved yet.')],
  ['UPDATE_PREPARATION_NOT_CONFIGURED', HEADLINES.notConfigured],
  ['UPDATE_GUARDIAN_TARGET_INVALID', t('Загруженное обновление нельзя установить.', 'Завантажене оновлення не можна встановити.', 'The downloaded update cannot be installed.')],
  // Between the saved preparation and the installation something the
  // preparation covered changed: the install is refused, the change stays.
  ['UPDATE_PREFLIGHT_StaleOwner', t('Подготовка закончилась до установки: окно открылось или закрылось, либо подготовку отменили. Ничего не установлено, ваша работа сохранена.', 'Підготовка завершилася до встановлення: вікно відкрилося чи закрилося або підготовку скасовано. Нічого не встановлено, вашу роботу збережено.', 'The preparation ended before the installation: a window was opened or closed, or it was cancelled. Nothing was installed and your work is kept.')],
  ['UPDATE_PREFLIGHT_StaleWindow', WINDOW_CHANGED],
  ['UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED', WINDOW_CHANGED],
  ['UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED', WINDOW_CHANGED],
  ['UPDATE_PREFLIGHT_LIVE_WINDOW_REPLACED', WINDOW_CHANGED],
  ['UPDATE_PREFLIGHT_OVERLAY_WINDOW_SCOPE_CHANGED', WINDOW_CHANGED],
  ['UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED', WINDOW_CHANGED],
  ['UPDATE_EXIT_OWNER_SNAPSHOT_CHANGED', t('После сохранения что-то открытое изменилось. Ничего не установлено, изменение сохранено.', 'Після збереження щось відкрите змінилося. Нічого не встановлено, зміну збережено.', 'Something open changed after your work was saved. Nothing was installed and the change is kept.')],
  ['UPDATE_PREPARATION_ResourceBusy', t('Vexlo завершает начатую работу (импорт, сохранение или анализ медиа); установка начнётся сама, когда она закончится.', 'Vexlo завершує розпочату роботу (імпорт, збереження чи аналіз медіа); встановлення почнеться саме, коли вона закінчиться.', 'Vexlo is finishing work under way (an import, a save or an analysis of media); the installation begins by itself once it ends.')],
  ...OVERLAY_CODES.map((code): [string, Localized] => [code, CAPTURE_WINDOWS_BUSY]),
];

// The preparation's other refusals by the kind the native side names beside
// the code: work that must end first, or the preparation given up and why.
// An aborted preparation's other reasons, and every other refusal of the
// preparation, say that it stopped.
const PREPARATION_BUSY = t('Vexlo занят работой, которая должна завершиться: запись, экспорт или загрузка.', 'Vexlo зайнятий роботою, яка має завершитися: запис, експорт або завантаження.', 'Vexlo is busy with work that must end first: a recording, an export or a download.');
const PREPARATION_ABORTED: Record<string, Localized> = {
  'timed-out': t('Не все окна успели сохранить работу вовремя.', 'Не всі вікна встигли зберегти роботу вчасно.', 'Not every window saved its work in time.'),
  'revision-changed': t('Документ изменился во время подготовки; изменение сохранено.', 'Документ змінився під час підготовки; зміну збережено.', 'A document changed during the preparation; the change is kept.'),
  'save-failed': t('Не удалось сохранить документ.', 'Не вдалося зберегти документ.', 'A document could not be saved.'),
  'membership-changed': t('Во время подготовки открылся или закрылся документ.', 'Під час підготовки відкрився чи закрився документ.', 'A document was opened or closed during the preparation.'),
};
const PREPARATION_STOPPED = t('Подготовка к установке остановлена.', 'Підготовку до встановлення зупинено.', 'The preparation for the installation was stopped.');
const FALLBACK = t('Обновление не началось: ничего не установлено, ваша работа сохранена.', 'Оновлення не почалося: нічого не встановлено, вашу роботу збережено.', 'The update did not start: nothing was installed and your work is kept.');

function preparationWords({ kind, reason }: PreparationRefusal): Localized {
  if (kind === 'busy') return PREPARATION_BUSY;
  if (kind === 'aborted' && reason !== null && Object.hasOwn(PREPARATION_ABORTED, reason)) return PREPARATION_ABORTED[reason];
  return PREPARATION_STOPPED;
}

// The refusal as the user reads it: one sentence in their language. Its
// code is for a report, behind the panel's Details.
export function refusalText(reason: unknown, language: Language): string {
  const { code, preparation } = refusalOf(reason);
  const found = REFUSALS.find(([c]) => code === c);
  const words = found ? found[1] : preparation ? preparationWords(preparation) : FALLBACK;
  return words[language];
}
