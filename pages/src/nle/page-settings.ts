// What the editor takes from the program's settings record: its language
// and theme, and the agent bridge switch, which it saves back into the
// whole record as the settings window does.
import { errorText } from '../shared/error-text';
import { pageLanguage, type Language } from './texts';
import type { Invoker } from '../bridge';

export type Invoke = Invoker;
export type Theme = 'light' | 'dark';

type SettingsRecord = Record<string, unknown>;

function isRecord(value: unknown): value is SettingsRecord {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

// "system" (and anything the page does not know) follows the desktop's
// language, as the program itself resolves it.
export function recordLanguage(record: unknown, browser: string): Language {
  return pageLanguage(isRecord(record) ? record.interfaceLanguage : null, browser);
}

export function recordTheme(record: unknown, prefersLight: boolean): Theme {
  const theme = isRecord(record) ? record.interfaceTheme : null;
  if (theme === 'light' || theme === 'dark') return theme;
  return prefersLight ? 'light' : 'dark';
}

export function recordAgentBridge(record: unknown): boolean {
  return isRecord(record) && record.agentBridgeEnabled === true;
}

// A fresh record, so that what another window saved meanwhile is kept; only
// the bridge's field changes.
export async function saveAgentBridge(invoke: Invoke, enabled: boolean): Promise<void> {
  const record = await invoke('get_settings', {});
  if (!isRecord(record)) throw new Error('The program answered no settings record');
  await invoke('save_settings', { settings: { ...record, agentBridgeEnabled: enabled } });
}

export interface AgentSwitchView {
  // The setting as saved; whether the bridge runs; a save under way; the
  // last refusal's text, or empty.
  setting: boolean;
  running: boolean;
  saving: boolean;
  refusal: string;
}

export function stillRuns(view: AgentSwitchView): boolean {
  return view.running && !view.setting;
}

// The switch shows the setting; the bridge's own state, which the
// environment or a marker file can hold on, is told beside it.
export class AgentSwitch {
  private state: AgentSwitchView = { setting: false, running: false, saving: false, refusal: '' };

  constructor(
    private readonly invoke: Invoke,
    private readonly render: (view: AgentSwitchView) => void,
  ) {
    render(this.view);
  }

  get view(): AgentSwitchView {
    return { ...this.state };
  }

  // The bridge runs while the setting is off: the environment or the
  // marker file keeps it on.
  stillRuns(): boolean {
    return stillRuns(this.state);
  }

  showSetting(setting: boolean): void {
    this.set({ setting });
  }

  showRunning(running: boolean): void {
    this.set({ running });
  }

  async toggle(wanted: boolean): Promise<void> {
    if (this.state.saving) return;
    this.set({ saving: true, refusal: '' });
    try {
      await saveAgentBridge(this.invoke, wanted);
      this.set({ saving: false, setting: wanted });
    } catch (error) {
      // The switch goes back to what is saved.
      this.set({ saving: false, refusal: errorText(error) });
    }
  }

  private set(change: Partial<AgentSwitchView>): void {
    this.state = { ...this.state, ...change };
    this.render(this.view);
  }
}
