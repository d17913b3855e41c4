// Entry of the settings window ("main"); the capture overlays have a page of
// their own.
import { invoke, listen, windowLabel } from './bridge';
import { answerStickerPreparation } from './shared/sticker-preparation';
import { mountSettings } from './settings/main';

document.documentElement.dataset.window = windowLabel() ?? '';
const root = document.getElementById('app');
if (root) mountSettings(root);
void answerStickerPreparation({ invoke, listen });
