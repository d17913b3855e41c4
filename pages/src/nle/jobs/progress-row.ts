// A job's progress bar, its figure and its Cancel button, changed in place
// as the job moves. A row built anew on every progress update replaced the
// button between a person's press and release, and the click was lost: a
// download's bar is updated at least once a second, a tracking run's on
// every frame.
import { button, el } from '../dom';

export class ProgressRow {
  private readonly bar: HTMLProgressElement;
  private readonly figure: HTMLElement;

  constructor(parent: HTMLElement, cancelText: string, onCancel: () => void) {
    this.bar = el('progress', 'nle-progress', parent);
    this.figure = el('span', 'nle-model-percent', parent);
    button('', cancelText, parent, onCancel);
  }

  // False once the row has left the page (its panel was drawn again).
  get shown(): boolean {
    return this.bar.isConnected;
  }

  show(value: number, max: number, label: string): void {
    [this.bar.max, this.bar.value] = [max, value];
    this.bar.setAttribute('aria-label', label);
    this.figure.textContent = label;
  }
}
