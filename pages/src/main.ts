// Entry of the settings window and the capture overlays; their screens are
// mounted here as they arrive.
import { windowLabel } from './bridge';

document.documentElement.dataset.window = windowLabel() ?? '';
