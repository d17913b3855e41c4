// What each panel holds: sections of fields, each field bound to one path
// of the settings document. Only values the native checks accept are
// offered.
import type { Json, CommandName } from '../bridge';
import type { PanelId } from './panels';
import type { TextKey } from './texts';

export type Path = readonly string[];
// Where a device choice finds its devices: the sound server's outputs or
// microphones, or the cameras.
export type DeviceListing = 'system' | 'microphone' | 'camera';
export interface Option {
  value: string | number;
  label: TextKey | { raw: string };
  // Offered but unable to work in this build: shown greyed with this reason,
  // not chosen by a click; a settings file holding it keeps it.
  unavailable?: TextKey;
}

interface Base {
  id: string;
  path: Path;
  label: TextKey;
  hint?: TextKey;
  // Greyed out (still saved as it stands) when this answers false.
  enabledWhen?: (value: (path: Path) => Json | undefined) => boolean;
  // What it sets cannot work in this build: greyed with this reason under
  // it, whatever the other settings say; a settings file's value is kept.
  unavailable?: TextKey;
}

export type Field =
  | (Base & { kind: 'switch' })
  | (Base & { kind: 'select'; options: Option[] })
  | (Base & { kind: 'segmented'; options: Option[] })
  | (Base & { kind: 'slider'; min: number; max: number; step?: number; unit?: string })
  | (Base & { kind: 'color' })
  | (Base & { kind: 'shortcut'; syntax: 'global' | 'page'; clearable?: boolean; distinctIn?: Path })
  | (Base & { kind: 'folder'; command: CommandName; resolve: CommandName; room?: boolean })
  | (Base & { kind: 'asset'; command: CommandName; namePath: Path; choice: { path: Path; custom: string; fallback: string } })
  | (Base & { kind: 'device'; none: TextKey; listing?: DeviceListing })
  | (Base & { kind: 'sound' })
  | (Base & { kind: 'actions' })
  | (Base & { kind: 'tools' })
  | (Base & { kind: 'usage' })
  | (Base & { kind: 'mount'; lead: TextKey });

export interface Section {
  title: TextKey;
  hint?: TextKey;
  fields: Field[];
}

export interface Panel {
  id: PanelId;
  title: TextKey;
  icon: string;
  sections: Section[];
}

const opt = (value: string | number, label: TextKey): Option => ({ value, label });
const raw = (value: string | number, label?: string): Option => ({ value, label: { raw: label ?? String(value) } });

const sw = (id: string, path: Path, label: TextKey, extra: Partial<Base> = {}): Field => ({ kind: 'switch', id, path, label, ...extra });
const slider = (id: string, path: Path, label: TextKey, min: number, max: number, step = 1, unit = ''): Field =>
  ({ kind: 'slider', id, path, label, min, max, step, unit });
const color = (id: string, path: Path, label: TextKey): Field => ({ kind: 'color', id, path, label });
const kebab = (key: string) => key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
const editor = (key: string) => ({ id: 'default-' + kebab(key), path: ['editor', key] as Path });
const prompter = (...keys: string[]) => ({ id: 'teleprompter-' + keys.map(kebab).join('-'), path: ['teleprompter', ...keys] as Path });

export const SOUNDS = ['none', 'standard-1', 'sound-2', 'sound-4-mp3', 'sound-5', 'sound-6', 'sound-7', 'sound-7-mp3', 'sound-8'];

export const QUICK_ACTIONS: { name: string; label: TextKey }[] = [
  { name: 'screenshot', label: 'actionScreenshot' },
  { name: 'recognize', label: 'actionRecognize' },
  { name: 'screenshotGroup', label: 'actionScreenshotGroup' },
  { name: 'recognizeGroup', label: 'actionRecognizeGroup' },
  { name: 'copyLast', label: 'actionCopyLast' },
  { name: 'settings', label: 'actionSettings' },
  { name: 'stitch', label: 'actionStitch' },
  { name: 'gallery', label: 'actionGallery' },
  { name: 'recordQuick', label: 'actionRecordQuick' },
  { name: 'recordPresentation', label: 'actionRecordPresentation' },
  { name: 'clearTextGroup', label: 'actionClearTextGroup' },
  { name: 'clearScreenshotGroup', label: 'actionClearScreenshotGroup' },
];
export const MAX_QUICK_ACTIONS = 6;

export const TOOLS: { name: string; label: TextKey }[] = [
  { name: 'capture', label: 'toolCapture' },
  { name: 'capture-ellipse', label: 'toolCaptureEllipse' },
  { name: 'capture-free', label: 'toolCaptureFree' },
  { name: 'move', label: 'toolMove' },
  { name: 'rect', label: 'toolRect' },
  { name: 'ellipse', label: 'toolEllipse' },
  { name: 'freehand', label: 'toolFreehand' },
  { name: 'sticker', label: 'toolSticker' },
  { name: 'line', label: 'toolLine' },
  { name: 'arrow', label: 'toolArrow' },
  { name: 'text', label: 'toolText' },
  { name: 'blur', label: 'toolBlur' },
  { name: 'pixelate', label: 'toolPixelate' },
  { name: 'highlight', label: 'toolHighlight' },
  { name: 'spotlight', label: 'toolSpotlight' },
  { name: 'speech', label: 'toolSpeech' },
  { name: 'step', label: 'toolStep' },
  { name: 'eyedropper', label: 'toolEyedropper' },
];

const hasText = (value: Json | undefined) => typeof value === 'string' && value.trim() !== '';

const ICONS = {
  home: 'M3 10.5 12 3l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z',
  general: 'M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7zm8.4 4.6-1.9-.4a6.9 6.9 0 0 0-.6-1.5l1.1-1.6-1.6-1.6-1.6 1.1a6.9 6.9 0 0 0-1.5-.6L13.9 6h-2.3l-.4 1.9a6.9 6.9 0 0 0-1.5.6L8.1 7.4 6.5 9l1.1 1.6a6.9 6.9 0 0 0-.6 1.5l-1.9.4v2.3l1.9.4c.1.5.3 1 .6 1.5l-1.1 1.6 1.6 1.6 1.6-1.1c.5.3 1 .5 1.5.6l.4 1.9h2.3l.4-1.9c.5-.1 1-.3 1.5-.6l1.6 1.1 1.6-1.6-1.1-1.6c.3-.5.5-1 .6-1.5l1.9-.4z',
  quick: 'M13 2 4 14h7l-1 8 9-12h-7z',
  capture: 'M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3M9 12h6M12 9v6',
  video: 'M3 7a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM16 10l5-3v10l-5-3',
  stitch: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  gallery: 'M4 5h16v14H4zM4 15l4-4 4 4 3-3 5 5M15 9.5a1.5 1.5 0 1 0 0-.01',
  preferences: 'M4 20l4-1 11-11-3-3L5 16zM14 6l3 3',
  editor: 'M4 4h16v16H4zM8 15l3-3 2 2 3-4M8 8h.01',
};

export const PANELS_CONTENT: Panel[] = [
  {
    id: 'home', title: 'panelHome', icon: ICONS.home,
    sections: [
      { title: 'sectionStart', fields: [{ kind: 'mount', id: 'start-mount', path: [], label: 'sectionStart', lead: 'startLead' }] },
      { title: 'sectionRecognition', fields: [{ kind: 'mount', id: 'recognition-mount', path: [], label: 'sectionRecognition', lead: 'recognitionLead' }] },
      { title: 'panelHome', hint: 'homeLead', fields: [{ kind: 'usage', id: 'usage-summary', path: [], label: 'panelHome' }] },
    ],
  },
  {
    id: 'general', title: 'panelGeneral', icon: ICONS.general,
    sections: [
      {
        title: 'sectionAppearance',
        fields: [
          { kind: 'select', id: 'interface-language', path: ['interfaceLanguage'], label: 'language',
            options: [opt('system', 'languageSystem'), raw('ru', 'Русский'), raw('uk', 'Українська'), raw('en', 'English')] },
          { kind: 'segmented', id: 'interface-theme', path: ['interfaceTheme'], label: 'theme',
            options: [opt('system', 'themeSystem'), opt('light', 'themeLight'), opt('dark', 'themeDark')] },
        ],
      },
      {
        title: 'sectionStartup',
        fields: [
          sw('autostart', ['autostart'], 'autostart'),
          sw('notifications', ['notifications'], 'notifications'),
          sw('sound', ['sound'], 'sound'),
          sw('hide-app-during-capture', ['hideAppDuringCapture'], 'hideApp'),
        ],
      },
      { title: 'sectionAgent', fields: [sw('agent-bridge-enabled', ['agentBridgeEnabled'], 'agentBridge', { hint: 'agentBridgeHint' })] },
      { title: 'sectionUpdates', fields: [{ kind: 'mount', id: 'updater-mount', path: [], label: 'sectionUpdates', lead: 'updatesLead' }] },
    ],
  },
  {
    id: 'quick', title: 'panelQuick', icon: ICONS.quick,
    sections: [
      {
        title: 'sectionQuick',
        fields: [
          sw('quick-overlay-enabled', ['quickOverlay', 'enabled'], 'quickEnabled'),
          sw('quick-overlay-always-on-top', ['quickOverlay', 'alwaysOnTop'], 'alwaysOnTop'),
          { kind: 'segmented', id: 'quick-overlay-activation', path: ['quickOverlay', 'activation'], label: 'activation',
            options: [opt('hover', 'activationHover'), opt('click', 'activationClick'), opt('ctrlHover', 'activationCtrlHover')] },
          slider('quick-overlay-opacity', ['quickOverlay', 'opacity'], 'opacity', 5, 100, 1, '%'),
        ],
      },
      { title: 'sectionActions', hint: 'actionsHint', fields: [{ kind: 'actions', id: 'quick-overlay-actions', path: ['quickOverlay', 'actions'], label: 'sectionActions' }] },
    ],
  },
  {
    id: 'capture', title: 'panelCapture', icon: ICONS.capture,
    sections: [
      {
        title: 'sectionShortcuts',
        fields: [
          { kind: 'shortcut', id: 'shortcut', path: ['shortcut'], label: 'shortcutOcr', syntax: 'global' },
          { kind: 'shortcut', id: 'group-shortcut', path: ['groupShortcut'], label: 'shortcutOcrGroup', syntax: 'global' },
          { kind: 'shortcut', id: 'screenshot-shortcut', path: ['screenshotShortcut'], label: 'shortcutScreenshot', syntax: 'global' },
          { kind: 'shortcut', id: 'screenshot-group-shortcut', path: ['screenshotGroupShortcut'], label: 'shortcutScreenshotGroup', syntax: 'global' },
        ],
      },
      {
        title: 'sectionSaving',
        fields: [
          { kind: 'folder', id: 'screenshot-directory', path: ['screenshotDirectory'], label: 'screenshotFolder', command: 'choose_screenshot_directory', resolve: 'get_screenshot_directory' },
          { kind: 'segmented', id: 'screenshot-format', path: ['screenshotFormat'], label: 'format',
            options: [raw('png', 'PNG'), raw('jpeg', 'JPEG'), raw('webp', 'WebP')] },
          { ...slider('screenshot-quality', ['screenshotQuality'], 'quality', 1, 100), hint: 'qualityHint',
            enabledWhen: (v) => v(['screenshotFormat']) !== 'png' } as Field,
          sw('screenshot-copy', ['screenshotCopy'], 'copy'),
          sw('screenshot-save', ['screenshotSave'], 'save'),
        ],
      },
      {
        title: 'sectionOverlay',
        fields: [
          sw('smart-selection', ['screenshotSmartSelection'], 'smartSelection'),
          sw('show-magnifier', ['screenshotMagnifier'], 'magnifier'),
          sw('show-crosshair', ['screenshotCrosshair'], 'crosshair'),
        ],
      },
      {
        title: 'sectionFeedback',
        fields: [
          { kind: 'sound', id: 'screenshot-sound', path: ['screenshotSound'], label: 'feedbackSound' },
          { ...slider('screenshot-sound-volume', ['screenshotSoundVolume'], 'volume', 0, 100, 1, '%'),
            enabledWhen: (v) => v(['screenshotSound']) !== 'none' } as Field,
        ],
      },
      {
        title: 'sectionOcr',
        fields: [
          { kind: 'segmented', id: 'ocr-alphabet', path: ['ocrAlphabet'], label: 'alphabet',
            options: [opt('auto', 'alphabetAuto'), opt('english', 'alphabetLatin'), { ...opt('cyrillic', 'alphabetCyrillic'), unavailable: 'alphabetCyrillicUnavailable' }] },
          sw('preserve-lines', ['preserveLineBreaks'], 'preserveLines'),
        ],
      },
    ],
  },
  {
    id: 'video', title: 'panelVideo', icon: ICONS.video,
    sections: [
      {
        title: 'sectionRecordShortcuts',
        fields: [
          { kind: 'shortcut', id: 'video-quick-record-shortcut', path: ['video', 'quickRecordShortcut'], label: 'quickRecord', syntax: 'global' },
          { kind: 'shortcut', id: 'video-presentation-record-shortcut', path: ['video', 'presentationRecordShortcut'], label: 'presentationRecord', syntax: 'global' },
          { kind: 'shortcut', id: 'video-pause-record-shortcut', path: ['video', 'pauseRecordShortcut'], label: 'pauseRecord', syntax: 'global' },
          { kind: 'shortcut', id: 'video-stop-record-shortcut', path: ['video', 'stopRecordShortcut'], label: 'stopRecord', syntax: 'global' },
        ],
      },
      {
        title: 'sectionVideo',
        fields: [
          { kind: 'folder', id: 'video-directory', path: ['video', 'directory'], label: 'videoFolder', command: 'choose_video_directory', resolve: 'get_video_directory', room: true },
          { kind: 'segmented', id: 'video-fps', path: ['video', 'fps'], label: 'fps', options: [raw(30), raw(60)] },
          { kind: 'select', id: 'video-quality', path: ['video', 'quality'], label: 'videoQuality',
            options: [opt('economy', 'qualityEconomy'), opt('standard', 'qualityStandard'), opt('high', 'qualityHigh'), opt('maximum', 'qualityMaximum')] },
          { kind: 'segmented', id: 'video-codec', path: ['video', 'codec'], label: 'codec',
            options: [raw('h264', 'H.264'), raw('hevc', 'HEVC'), raw('av1', 'AV1')] },
          { kind: 'select', id: 'video-encoder', path: ['video', 'encoder'], label: 'encoder',
            options: [opt('auto', 'encoderAuto'), raw('amd', 'AMD'), raw('intel', 'Intel'), raw('nvidia', 'NVIDIA'), opt('software', 'encoderSoftware')] },
          { kind: 'segmented', id: 'video-countdown', path: ['video', 'countdownSeconds'], label: 'countdown',
            options: [opt(0, 'countdownOff'), raw(3, '3'), raw(5, '5'), raw(10, '10')] },
        ],
      },
      {
        title: 'sectionAudio',
        fields: [
          sw('video-system-audio', ['video', 'captureSystemAudio'], 'systemAudio'),
          { kind: 'device', id: 'video-system-audio-device', path: ['video', 'systemAudioDeviceId'], label: 'systemAudioDevice', none: 'deviceDefault', listing: 'system',
            enabledWhen: (v) => v(['video', 'captureSystemAudio']) === true },
          sw('video-microphone', ['video', 'captureMicrophone'], 'microphone'),
          { kind: 'device', id: 'video-microphone-device', path: ['video', 'microphoneDeviceId'], label: 'microphoneDevice', none: 'deviceDefault', listing: 'microphone',
            enabledWhen: (v) => v(['video', 'captureMicrophone']) === true },
          sw('video-separate-audio', ['video', 'separateAudioFile'], 'separateAudio'),
          { kind: 'select', id: 'video-audio-rate', path: ['video', 'audioSampleRate'], label: 'sampleRate', options: [opt(44100, 'rate44'), opt(48000, 'rate48')] },
          { kind: 'select', id: 'video-audio-bitrate', path: ['video', 'audioBitrateKbps'], label: 'bitrate',
            options: [opt(128, 'bitrate128'), opt(192, 'bitrate192'), opt(256, 'bitrate256'), opt(320, 'bitrate320')] },
          { kind: 'segmented', id: 'video-audio-channels', path: ['video', 'audioChannels'], label: 'channels', options: [opt(1, 'mono'), opt(2, 'stereo')] },
          { kind: 'device', id: 'video-camera-device', path: ['video', 'cameraDeviceId'], label: 'cameraDevice', none: 'cameraNone', listing: 'camera' },
        ],
      },
      {
        title: 'sectionPresentation',
        fields: [
          sw('video-presentation-auto-zooms', ['video', 'presentationAutoApplyZooms'], 'autoZooms'),
          sw('video-presentation-connect-zooms', ['video', 'presentationConnectZooms'], 'connectZooms'),
          { kind: 'segmented', id: 'video-presentation-motion', path: ['video', 'presentationMotionPreset'], label: 'motionPreset',
            options: [opt('focused', 'motionFocused'), opt('smooth', 'motionSmooth')] },
        ],
      },
    ],
  },
  {
    id: 'stitch', title: 'panelStitch', icon: ICONS.stitch,
    sections: [{ title: 'panelStitch', fields: [{ kind: 'mount', id: 'stitch-mount', path: [], label: 'panelStitch', lead: 'stitchLead' }] }],
  },
  {
    id: 'gallery', title: 'panelGallery', icon: ICONS.gallery,
    sections: [{ title: 'panelGallery', fields: [{ kind: 'mount', id: 'gallery-mount', path: [], label: 'panelGallery', lead: 'galleryLead' }] }],
  },
  {
    id: 'preferences', title: 'panelPreferences', icon: ICONS.preferences,
    sections: [
      {
        title: 'sectionEditor',
        fields: [
          color(editor('annotationColor').id, editor('annotationColor').path, 'annotationColor'),
          slider(editor('strokeWidth').id, editor('strokeWidth').path, 'strokeWidth', 1, 24, 1, 'px'),
          { kind: 'select', ...editor('textFont'), label: 'textFont',
            options: [opt('sans', 'fontSans'), opt('serif', 'fontSerif'), opt('mono', 'fontMono'), opt('display', 'fontDisplay'), opt('custom', 'fontCustom')] },
          { kind: 'asset', id: 'custom-font', path: ['editor', 'customFontPath'], label: 'customFont', command: 'choose_custom_font',
            namePath: ['editor', 'customFontName'], choice: { path: ['editor', 'textFont'], custom: 'custom', fallback: 'sans' } },
          slider(editor('textSize').id, editor('textSize').path, 'textSize', 10, 160, 1, 'px'),
          color(editor('textColor').id, editor('textColor').path, 'textColor'),
          sw(editor('textOutlineEnabled').id, editor('textOutlineEnabled').path, 'textOutline'),
          { ...color(editor('textOutlineColor').id, editor('textOutlineColor').path, 'outlineColor'),
            enabledWhen: (v) => v(['editor', 'textOutlineEnabled']) === true } as Field,
          { ...slider(editor('textOutlineWidth').id, editor('textOutlineWidth').path, 'outlineWidth', 0, 12, 1, 'px'),
            enabledWhen: (v) => v(['editor', 'textOutlineEnabled']) === true } as Field,
        ],
      },
      {
        title: 'sectionArrows',
        fields: [
          { kind: 'segmented', ...editor('arrowStyle'), label: 'arrowStyle',
            options: [opt('classic', 'arrowClassic'), opt('filled', 'arrowFilled'), opt('double', 'arrowDouble'), opt('custom', 'arrowCustom')] },
          { kind: 'asset', id: 'custom-arrow', path: ['editor', 'customArrowPath'], label: 'customArrow', command: 'choose_custom_arrow',
            namePath: ['editor', 'customArrowName'], choice: { path: ['editor', 'arrowStyle'], custom: 'custom', fallback: 'classic' } },
          color(editor('arrowColor').id, editor('arrowColor').path, 'arrowColor'),
          slider(editor('arrowWidth').id, editor('arrowWidth').path, 'arrowWidth', 1, 24, 1, 'px'),
          sw(editor('arrowOutlineEnabled').id, editor('arrowOutlineEnabled').path, 'arrowOutline'),
          { ...color(editor('arrowOutlineColor').id, editor('arrowOutlineColor').path, 'outlineColor'),
            enabledWhen: (v) => v(['editor', 'arrowOutlineEnabled']) === true } as Field,
          { ...slider(editor('arrowOutlineWidth').id, editor('arrowOutlineWidth').path, 'outlineWidth', 0, 12, 1, 'px'),
            enabledWhen: (v) => v(['editor', 'arrowOutlineEnabled']) === true } as Field,
        ],
      },
      {
        title: 'sectionMarkers',
        fields: [
          color(editor('highlightColor').id, editor('highlightColor').path, 'highlightColor'),
          slider(editor('spotlightBlur').id, editor('spotlightBlur').path, 'spotlightBlur', 4, 40, 1, 'px'),
          color(editor('speechFillColor').id, editor('speechFillColor').path, 'speechFill'),
          color(editor('speechTextColor').id, editor('speechTextColor').path, 'speechText'),
          color(editor('speechOutlineColor').id, editor('speechOutlineColor').path, 'speechOutline'),
          color(editor('stepFillColor').id, editor('stepFillColor').path, 'stepFill'),
          color(editor('stepTextColor').id, editor('stepTextColor').path, 'stepText'),
          slider(editor('stepSize').id, editor('stepSize').path, 'stepSize', 20, 120, 1, 'px'),
        ],
      },
      { title: 'sectionTools', hint: 'toolsHint', fields: [{ kind: 'tools', id: 'visible-tools', path: ['editor', 'visibleTools'], label: 'sectionTools' }] },
      {
        title: 'sectionPrompter',
        fields: [
          { kind: 'segmented', ...prompter('preferredMode'), label: 'preferredMode',
            options: [opt('manual', 'modeManual'), opt('auto', 'modeAuto'), { ...opt('voice', 'modeVoice'), unavailable: 'modeVoiceUnavailable' }] },
          { kind: 'segmented', ...prompter('voiceFallbackMode'), label: 'fallbackMode',
            options: [opt('manual', 'modeManual'), opt('auto', 'modeAuto')],
            enabledWhen: (v) => v(['teleprompter', 'preferredMode']) === 'voice', unavailable: 'modeVoiceUnavailable' },
          slider(prompter('manualStepLines').id, prompter('manualStepLines').path, 'stepLines', 1, 5),
          slider(prompter('autoWordsPerMinute').id, prompter('autoWordsPerMinute').path, 'speed', 60, 240, 5),
          sw(prompter('loop').id, prompter('loop').path, 'loop'),
          slider(prompter('startDelaySeconds').id, prompter('startDelaySeconds').path, 'startDelay', 0, 30, 1, 's'),
          slider(prompter('resumeLeadInSeconds').id, prompter('resumeLeadInSeconds').path, 'leadIn', 0, 3, 1, 's'),
        ],
      },
      {
        title: 'sectionPrompterStyle',
        fields: [
          slider(prompter('style', 'fontSizePx').id, prompter('style', 'fontSizePx').path, 'fontSize', 18, 96, 1, 'px'),
          slider(prompter('style', 'fontWeight').id, prompter('style', 'fontWeight').path, 'fontWeight', 300, 800, 50),
          slider(prompter('style', 'lineHeightPercent').id, prompter('style', 'lineHeightPercent').path, 'lineHeight', 100, 180, 5, '%'),
          slider(prompter('style', 'letterSpacingTenthsPx').id, prompter('style', 'letterSpacingTenthsPx').path, 'letterSpacing', -20, 40),
          { kind: 'segmented', ...prompter('style', 'alignment'), label: 'alignment',
            options: [opt('left', 'alignLeft'), opt('center', 'alignCenter'), opt('right', 'alignRight')] },
          slider(prompter('style', 'columnWidthPercent').id, prompter('style', 'columnWidthPercent').path, 'columnWidth', 40, 100, 1, '%'),
          { kind: 'segmented', ...prompter('style', 'backgroundPreset'), label: 'background',
            options: [opt('clear', 'backgroundClear'), opt('glass', 'backgroundGlass'), opt('solid', 'backgroundSolid')] },
          slider(prompter('style', 'backgroundOpacityPercent').id, prompter('style', 'backgroundOpacityPercent').path, 'backgroundOpacity', 5, 100, 1, '%'),
          slider(prompter('style', 'textOpacityPercent').id, prompter('style', 'textOpacityPercent').path, 'textOpacity', 40, 100, 1, '%'),
        ],
      },
      {
        title: 'sectionReading',
        fields: [
          sw(prompter('reading', 'readLineEnabled').id, prompter('reading', 'readLineEnabled').path, 'readLine'),
          { ...slider(prompter('reading', 'readLinePositionPercent').id, prompter('reading', 'readLinePositionPercent').path, 'readLinePosition', 20, 80, 1, '%'),
            enabledWhen: (v) => v(['teleprompter', 'reading', 'readLineEnabled']) === true } as Field,
          sw(prompter('reading', 'showProgress').id, prompter('reading', 'showProgress').path, 'showProgress'),
          sw(prompter('reading', 'showRemainingTime').id, prompter('reading', 'showRemainingTime').path, 'showRemaining'),
          sw(prompter('window', 'alwaysOnTop').id, prompter('window', 'alwaysOnTop').path, 'prompterOnTop'),
          sw(prompter('window', 'passThroughDuringRecording').id, prompter('window', 'passThroughDuringRecording').path, 'passThrough'),
        ],
      },
      {
        title: 'sectionPrompterKeys',
        fields: ([
          ['playPause', 'keyPlayPause'], ['rewindTenWords', 'keyRewind'], ['previousSection', 'keyPreviousSection'],
          ['nextSection', 'keyNextSection'], ['previousBookmark', 'keyPreviousBookmark'], ['nextBookmark', 'keyNextBookmark'],
          ['speedDecrease', 'keySlower'], ['speedIncrease', 'keyFaster'], ['undoJump', 'keyUndoJump'],
        ] as [string, TextKey][]).map(([key, label]) => ({
          kind: 'shortcut', ...prompter('keyboardShortcuts', key), label, syntax: 'page', clearable: true,
          distinctIn: ['teleprompter', 'keyboardShortcuts'],
        }) as Field),
      },
      {
        title: 'sectionPrompterGlobal',
        fields: ([
          ['showHide', 'keyShowHide'], ['playPause', 'keyPlayPause'], ['rewindTenWords', 'keyRewind'],
          ['speedDecrease', 'keySlower'], ['speedIncrease', 'keyFaster'],
        ] as [string, TextKey][]).map(([key, label]) => ({
          kind: 'shortcut', ...prompter('globalShortcuts', key), label, syntax: 'global', clearable: true,
        }) as Field),
      },
      {
        title: 'sectionVoice',
        fields: [
          { kind: 'select', ...prompter('voice', 'language'), label: 'voiceLanguage', unavailable: 'modeVoiceUnavailable',
            options: [opt('auto', 'voiceAuto'), raw('ru', 'Русский'), raw('uk', 'Українська'), raw('en', 'English')] },
          { kind: 'select', ...prompter('voice', 'recovery'), label: 'voiceRecovery', unavailable: 'modeVoiceUnavailable',
            options: [opt('paragraph', 'recoveryParagraph'), opt('section', 'recoverySection'), opt('freeze', 'recoveryFreeze')] },
        ],
      },
    ],
  },
  {
    id: 'editor', title: 'panelEditor', icon: ICONS.editor,
    sections: [{ title: 'panelEditor', fields: [{ kind: 'mount', id: 'editor-mount', path: [], label: 'panelEditor', lead: 'editorLead' }] }],
  },
];

// The custom font and arrow are offered only once one is stored.
export function offeredOptions(field: Field & { options: Option[] }, value: (path: Path) => Json | undefined): Option[] {
  if (field.id === 'default-text-font' && !hasText(value(['editor', 'customFontPath'])) && value(field.path) !== 'custom')
    return field.options.filter((o) => o.value !== 'custom');
  if (field.id === 'default-arrow-style' && !hasText(value(['editor', 'customArrowPath'])) && value(field.path) !== 'custom')
    return field.options.filter((o) => o.value !== 'custom');
  return field.options;
}

export function allFields(): Field[] {
  return PANELS_CONTENT.flatMap((p) => p.sections.flatMap((s) => s.fields));
}
