// The editor's words for the hold an update preparation puts on the montage
// (the hold itself is the pages' shared one, ../shared/update-hold).
import type { Language } from '../texts';

export { UpdateHold } from '../../shared/update-hold';

const HELD: Record<Language, string> = {
  ru: 'Устанавливается обновление: монтаж сохранён, правка вернётся, если обновление отменят',
  uk: 'Встановлюється оновлення: монтаж збережено, редагування повернеться, якщо оновлення скасують',
  en: 'An update is being installed: the montage is saved, and editing comes back if the update is cancelled',
};

export function heldText(language: Language): string {
  return HELD[language];
}
