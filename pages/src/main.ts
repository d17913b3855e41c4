// Entry of the settings window ("main"); the capture overlays have a page of
// their own.
import { windowLabel } from './bridge';
import { mountSettings } from './settings/main';

document.documentElement.dataset.window = windowLabel() ?? '';
const root = document.getElementById('app');
if (root) mountSettings(root);
