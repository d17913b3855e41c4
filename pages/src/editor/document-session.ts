// One open image-editor document as the page keeps it in step with the
// native side: mounted once, every committed change recorded and written to
// its autosave in commit order, saved on request of an update preparation,
// saved as a project file, and retired when the editor closes it.
import type { Json, CommandName, Invoker } from '../bridge';
import type { UpdateParticipant } from '../shared/update-preparation';

export const PROJECT_FORMAT = 'vexlo-editor-project';
export const PACKAGE_VERSION = 2;

export interface EditorProject {
  format: typeof PROJECT_FORMAT;
  packageVersion: typeof PACKAGE_VERSION;
  document: { id: string; [key: string]: Json };
  [key: string]: Json;
}

export type Invoke = Invoker;

// Ids the native side accepts: 1 to 80 ASCII letters, digits, "_" and "-".
export function isDocumentId(id: unknown): id is string {
  return typeof id === 'string' && /^[A-Za-z0-9_-]{1,80}$/.test(id);
}

export function newDocumentId(random: () => number = Math.random): string {
  const part = () => Math.floor(random() * 0x100000000).toString(16).padStart(8, '0');
  return `doc-${Date.now().toString(36)}-${part()}${part()}`;
}

// A project text is the page's own: anything else is refused before it is
// mounted.
export function parseProject(text: string): EditorProject {
  const value = JSON.parse(text) as Json;
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('Unsupported editor project format');
  const p = value as Record<string, Json>;
  const doc = p.document;
  if (p.format !== PROJECT_FORMAT || p.packageVersion !== PACKAGE_VERSION || !doc || typeof doc !== 'object' || Array.isArray(doc))
    throw new Error('Unsupported editor project format');
  if (!isDocumentId((doc as Record<string, Json>).id)) throw new Error('EDITOR_DOCUMENT_INVALID');
  return value as EditorProject;
}

export class EditorDocumentSession implements UpdateParticipant {
  private committed: string;
  private rev: number;
  private pending = 0;
  private chain: Promise<void> = Promise.resolve();
  private failure: unknown;
  private retired = false;

  private constructor(
    private readonly invoke: Invoke,
    readonly id: string,  // the native owner id
    readonly documentId: string,
    text: string,
    revision: number,
  ) {
    this.committed = text;
    this.rev = revision;
  }

  // Mounts the document at revision 0 and writes its first autosave. A
  // host that cannot bind the autosave to a mounted snapshot gets the plain
  // autosave of each text instead, and no owner.
  static async mount(invoke: Invoke, project: EditorProject): Promise<EditorDocumentSession> {
    const text = JSON.stringify(project);
    if (!bindsSnapshots(await invoke('editor_v2_update_capabilities').catch(() => null))) {
      const session = new EditorDocumentSession(invoke, '', project.document.id, text, 0);
      await session.autosave(text);
      return session;
    }
    const owner = await invoke('editor_v2_update_mount', { documentId: project.document.id, revision: 0, projectJson: text });
    if (typeof owner !== 'string') throw new Error('EDITOR_DOCUMENT_INVALID');
    const session = new EditorDocumentSession(invoke, owner, project.document.id, text, 0);
    await session.invoke('editor_v2_update_save', { ownerId: owner, revision: 0, projectJson: text });
    return session;
  }

  private get bound(): boolean {
    return this.id !== '';
  }

  private async autosave(text: string): Promise<void> {
    await this.invoke('autosave_editor_v2_project', { documentId: this.documentId, projectJson: text });
  }

  revision(): number {
    return this.rev;
  }
  // A committed change still on its way to the autosave.
  busy(): boolean {
    return this.pending > 0;
  }
  text(): string {
    return this.committed;
  }
  // The first autosave that failed since the last one that succeeded.
  lastFailure(): unknown {
    return this.failure;
  }

  // Records the change and autosaves it; changes are written in the order
  // they were committed, and the promise settles once this one is written.
  commit(project: EditorProject): Promise<void> {
    if (this.retired) return Promise.reject(new Error('EDITOR_DOCUMENT_RETIRED'));
    const text = JSON.stringify(project);
    const revision = ++this.rev;
    this.committed = text;
    this.pending += 1;
    const step = this.chain.then(async () => {
      try {
        if (!this.bound) {
          if (revision === this.rev) await this.autosave(text);
          this.failure = undefined;
          return;
        }
        await this.invoke('editor_v2_update_changed', { ownerId: this.id, revision, projectJson: text });
        // A later commit writes its own snapshot; only the newest is saved.
        if (revision === this.rev) await this.invoke('editor_v2_update_save', { ownerId: this.id, revision, projectJson: text });
        this.failure = undefined;
      } catch (error) {
        this.failure = error;
        throw error;
      } finally {
        this.pending -= 1;
      }
    });
    this.chain = step.catch(() => undefined);
    return step;
  }

  // Waits for every committed change to be written.
  settled(): Promise<void> {
    return this.chain;
  }

  async prepare(request: { operationId: string; expectedRevision: number }): Promise<{ savedRevision: number }> {
    await this.chain;
    if (!this.bound) {
      await this.autosave(this.committed);
      return { savedRevision: request.expectedRevision };
    }
    await this.invoke('editor_v2_update_prepare', {
      ownerId: this.id,
      operationId: request.operationId,
      revision: request.expectedRevision,
      projectJson: this.committed,
    });
    return { savedRevision: request.expectedRevision };
  }

  // The committed snapshot saved as a project file; the path written.
  async saveAs(path: string | null): Promise<string> {
    await this.chain;
    return (await this.invoke('save_editor_v2_project', { projectJson: this.committed, path })) as string;
  }

  // Ends the document once everything is written; its autosave is cleared.
  async retire(): Promise<void> {
    await this.chain;
    if (this.bound) await this.invoke('editor_v2_update_retire', { ownerId: this.id });
    this.retired = true;
    await this.invoke('clear_editor_v2_autosave', { documentId: this.documentId });
  }
}

// Whether the host writes autosaves only of the snapshot it admitted.
export function bindsSnapshots(capabilities: unknown): boolean {
  return typeof capabilities === 'object' && capabilities !== null && (capabilities as Record<string, unknown>).snapshotBinding === true;
}

// What a page offers at open: the newest autosave left by a run that ended
// without retiring its document, or none.
export async function latestRecovery(invoke: Invoke): Promise<{ path: string; project: EditorProject } | null> {
  const found = (await invoke('recover_latest_editor_v2_project')) as { path?: unknown; contents?: unknown } | null;
  if (!found || typeof found.path !== 'string' || typeof found.contents !== 'string') return null;
  return { path: found.path, project: parseProject(found.contents) };
}
