// Entry of the hand-off surface ("quick-overlay-handoff"): the orb alone,
// standing in for the quick-access window while it changes size. It calls
// no command; its theme comes from the quick-access page's stored choice,
// from the native hook, else from the system.
import '../styles/tokens.css';
import './orb.css';
import { orbFace } from './icons';
import { THEME_KEY, resolveTheme } from './model';

const root = document.documentElement;
const orb = document.createElement('div');
orb.className = 'vx-qo-orb';
orb.setAttribute('aria-hidden', 'true');
orb.append(orbFace());
document.body.append(orb);

const prefersDark = matchMedia('(prefers-color-scheme: dark)');
let stored: string | null = null;
try {
  stored = localStorage.getItem(THEME_KEY);
} catch {
  // No storage: the system decides.
}

function apply(theme: unknown): void {
  const resolved = resolveTheme(theme, prefersDark.matches);
  root.dataset.theme = resolved;
  root.style.colorScheme = resolved;
}

apply(stored);
addEventListener('storage', (e) => {
  if (e.key === THEME_KEY) apply(e.newValue);
});
prefersDark.addEventListener('change', () => apply(root.dataset.hooked ?? stored));
(window as unknown as { __VEXLO_HANDOFF_THEME__?: (theme: unknown) => void }).__VEXLO_HANDOFF_THEME__ = (theme) => {
  root.dataset.hooked = typeof theme === 'string' ? theme : '';
  apply(theme);
};
