// Entry of the settings window's page.
import '../styles/tokens.css';
import './settings.css';
import { SettingsPage } from './app';

export function mountSettings(root: HTMLElement): void {
  void new SettingsPage(root, window.localStorage).start();
}
