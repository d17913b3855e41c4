// The editor's reading of the settings record and its one saved setting:
// language and theme from the record, and the agent bridge switch, which
// saves a fresh whole record with only its field changed and goes back on
// a refusal.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from './fake-invoke';
import { AgentSwitch, recordLanguage, recordTheme, type AgentSwitchView } from '../src/nle/page-settings';

describe('the settings record', () => {
  it.each([
    [{ interfaceLanguage: 'uk' }, 'en-US', 'uk'],
    [{ interfaceLanguage: 'en' }, 'ru-RU', 'en'],
    [{ interfaceLanguage: 'system' }, 'ru-RU', 'ru'],
    [{ interfaceLanguage: 'system' }, 'be-BY', 'ru'],
    [{ interfaceLanguage: 'system' }, 'uk-UA', 'uk'],
    [{ interfaceLanguage: 'system' }, 'de-DE', 'en'],
    [null, 'uk', 'uk'],
  ])('%j with the desktop in %s speaks %s', (record, browser, language) => {
    expect(recordLanguage(record, browser)).toBe(language);
  });

  it.each([
    [{ interfaceTheme: 'light' }, false, 'light'],
    [{ interfaceTheme: 'dark' }, true, 'dark'],
    [{ interfaceTheme: 'system' }, true, 'light'],
    [{ interfaceTheme: 'system' }, false, 'dark'],
  ])('%j (desktop light: %s) is %s', (record, prefersLight, theme) => {
    expect(recordTheme(record, prefersLight)).toBe(theme);
  });
});

// The program's two settings commands over a record of its own.
function program(record: Record<string, unknown>, refusal?: string) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    if (command === 'get_settings') return structuredClone(record);
    if (command === 'save_settings') {
      if (refusal) throw refusal;
      return null;
    }
    throw new Error(`unexpected ${command}`);
  };
  return { calls, invoke };
}

const RECORD = {
  interfaceLanguage: 'ru',
  interfaceTheme: 'dark',
  agentBridgeEnabled: false,
  video: { fps: 30, directory: '/home/u/Videos' },
  shortcuts: { capture: 'Print' },
};

describe('the agent bridge switch', () => {
  it('saves the whole fresh record with only agentBridgeEnabled changed', async () => {
    const { calls, invoke } = program(RECORD);
    const views: AgentSwitchView[] = [];
    const control = new AgentSwitch(fakeInvoke(invoke), (v) => views.push(v));
    await control.toggle(true);
    expect(calls.map((c) => c.command)).toEqual(['get_settings', 'save_settings']);
    expect(calls[1].args).toEqual({ settings: { ...RECORD, agentBridgeEnabled: true } });
    expect(control.view).toEqual({ setting: true, running: false, saving: false, refusal: '' });
    // The switch was held while the save ran.
    expect(views.some((v) => v.saving)).toBe(true);
  });

  it('goes back and shows the refusal with its text', async () => {
    const { invoke } = program(RECORD, 'SETTINGS_WRITE_FAILED: the disk is full');
    const control = new AgentSwitch(fakeInvoke(invoke), () => undefined);
    await control.toggle(true);
    expect(control.view).toEqual({ setting: false, running: false, saving: false, refusal: 'SETTINGS_WRITE_FAILED: the disk is full' });
    // The next try clears the refusal it leaves behind.
    const ok = program(RECORD);
    const again = new AgentSwitch(fakeInvoke(ok.invoke), () => undefined);
    again.showSetting(true);
    await again.toggle(false);
    expect(again.view.setting).toBe(false);
    expect(again.view.refusal).toBe('');
  });

  it('refuses a reply that is no record and keeps the setting', async () => {
    const invoke = async (command: string) => (command === 'get_settings' ? null : undefined);
    const control = new AgentSwitch(fakeInvoke(invoke), () => undefined);
    control.showSetting(true);
    await control.toggle(false);
    expect(control.view.setting).toBe(true);
    expect(control.view.refusal).not.toBe('');
  });

  it('tells when the bridge runs with the setting off', () => {
    const control = new AgentSwitch(fakeInvoke(program(RECORD).invoke), () => undefined);
    control.showRunning(true);
    expect(control.stillRuns()).toBe(true);
    control.showSetting(true);
    expect(control.stillRuns()).toBe(false);
    control.showSetting(false);
    control.showRunning(false);
    expect(control.stillRuns()).toBe(false);
  });
});
