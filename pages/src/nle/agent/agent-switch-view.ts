// "Let local agents work with the editor" as a switch in the editor's own
// bar: one line, so the editor's layout stays where it is.
import './agent-switch.css';
import { el, tip } from '../dom';
import { AgentSwitch, stillRuns, type AgentSwitchView, type Invoke } from '../page-settings';
import { text, type Language } from '../texts';

export function agentSwitchControl(invoke: Invoke, language: () => Language): { node: HTMLElement; control: AgentSwitch } {
  const node = el('div', 'nle-agent-switch');
  node.id = 'nle-agent-switch';
  const label = el('label', 'nle-agent-switch-label', node);
  const input = el('input', 'nle-agent-switch-input', label);
  input.type = 'checkbox';
  input.id = 'nle-agent-bridge-enabled';
  input.setAttribute('role', 'switch');
  const caption = el('span', 'nle-agent-switch-text', label);
  const note = el('span', 'nle-agent-switch-note', node);
  note.id = 'nle-agent-switch-note';
  note.setAttribute('role', 'status');
  const render = (view: AgentSwitchView) => {
    const t = language();
    caption.textContent = text('agentBridge', t);
    // A bridge kept open by the environment is told in the switch's tip:
    // the bar's one line belongs to the editor's own status.
    const hint = text('agentBridgeHint', t);
    tip(label, stillRuns(view) ? `${hint} ${text('agentBridgeStillRuns', t)}` : hint);
    input.checked = view.setting;
    input.disabled = view.saving;
    note.textContent = view.refusal ? text('agentBridgeRefused', t, view.refusal) : '';
    note.classList.toggle('is-error', view.refusal !== '');
    tip(note, note.textContent ?? '');
  };
  const control = new AgentSwitch(invoke, render);
  input.addEventListener('change', () => void control.toggle(input.checked));
  // Space on the focused switch is the switch's, as on a focused button,
  // not the editor's play key.
  input.addEventListener('keydown', (e) => {
    if (e.key === ' ') e.stopPropagation();
  });
  return { node, control };
}

// Beside the workspace's own buttons, or at the foot of a start screen; a
// Reels project's head wraps, so the switch stays out of it.
export function placeAgentSwitch(node: HTMLElement, root: HTMLElement): void {
  const statusLine = root.querySelector('.nle-bar > .nle-status-line');
  if (statusLine) {
    statusLine.after(node);
    return;
  }
  const start = root.querySelector('.nle-start');
  if (start) start.append(node);
}
