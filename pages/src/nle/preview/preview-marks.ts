// The preview's mark: one plain sentence saying why the picture shown is
// not yet the export's, in the page's language. The program's own words
// (its refusal, the layers the page's drawing leaves out) go to the log.
import type { Language } from '../texts';

// Why the picture is the page's own simplified drawing: a frame not drawn
// in time while playing, a source file gone, or a frame the program could
// not draw; or why it is an older picture: the new state's exact frame is
// still being drawn.
export type MarkKind = 'late' | 'offline' | 'failed' | 'drawing';

// The program's refusal of a frame whose source file is gone.
const SOURCE_MISSING = 'NLE_PREVIEW_SOURCE_MISSING';

const t3 = (ru: string, uk: string, en: string) => ({ ru, uk, en });

const MARKS: Record<MarkKind, Record<Language, string>> = {
  late: t3(
    'Упрощённый просмотр: точный кадр не успел отрисоваться, на паузе он появится.',
    'Спрощений перегляд: точний кадр не встиг відмалюватися, на паузі він з’явиться.',
    'Simplified preview: the exact frame was not drawn in time and appears when playback pauses.',
  ),
  offline: t3(
    'Файл клипа не найден: верните его на место или укажите заново.',
    'Файл кліпу не знайдено: поверніть його на місце або вкажіть заново.',
    "A clip's file is missing: put it back or relink it.",
  ),
  failed: t3(
    'Этот кадр не удалось отрисовать: проверьте файлы проекта и попробуйте ещё раз.',
    'Цей кадр не вдалося відмалювати: перевірте файли проєкту й спробуйте ще раз.',
    "This frame could not be drawn: check the project's files and try again.",
  ),
  drawing: t3('Кадр отрисовывается…', 'Кадр відмальовується…', 'Drawing the frame…'),
};

// The kind of mark for the program's answer: none (`''`) while playing
// falls behind, its refusal otherwise.
export function markKind(refusal: string): MarkKind {
  if (refusal === '') return 'late';
  return refusal === SOURCE_MISSING ? 'offline' : 'failed';
}

export function markText(kind: MarkKind, language: Language): string {
  return MARKS[kind][language];
}

// The kind each mark element last said: a change of the interface
// language says the mark standing over the picture again at once, where a
// paint of a picture already on screen would leave it in the language
// before.
const saidKinds = new WeakMap<object, MarkKind>();

// Says the mark of `kind` on `mark`, remembering the kind.
export function sayMark(mark: { textContent: string | null }, kind: MarkKind, language: Language): void {
  saidKinds.set(mark, kind);
  mark.textContent = markText(kind, language);
}

export function resayMark(mark: { textContent: string | null }, language: Language): void {
  const kind = saidKinds.get(mark);
  if (kind) mark.textContent = markText(kind, language);
}
