// The editor window's page until the timeline editor takes its place: it
// names the project it was opened on and follows the program's navigation
// requests, telling the program each address it shows.
import { emit } from '../bridge';

function projectOf(address: string): string | null {
  const query = address.includes('?') ? address.slice(address.indexOf('?')) : '';
  return new URLSearchParams(query).get('project');
}

function show(address: string): void {
  document.body.textContent = projectOf(address) ?? '';
}

show(location.search);
void emit('nle-page-address', { search: location.search, project: projectOf(location.search) });

window.addEventListener('vexlo:nle-navigate', (event) => {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') return;
  show(detail);
  void emit('nle-page-navigated', { detail, project: projectOf(detail) });
});
