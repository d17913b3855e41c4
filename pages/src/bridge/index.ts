// The pages' one road to the native core: commands (request and reply),
// raw-body commands, and named events in both directions.
//
// The native host injects `window.__VEXLO_IPC_CONFIG__` (the per-run key, the
// raw-body endpoint and the window's label) before any page script runs and
// answers through `window.__VEXLO_IPC__`, which this module installs on first
// use. Everything else about the transport stays in this file so that pages
// never touch `window.webkit` themselves.

import type { CommandArgs, CommandName, CommandReply } from './commands';
import type { Json, Reply } from './json';
import { errorText } from '../shared/error-text';

export type { Json, Reply } from './json';
export type { CommandArgs, CommandName, CommandReply } from './commands';

export interface IpcConfig {
  key: string;
  ipc: string;
  label: string;
}

export interface RawResponse {
  status: number;
  contentType: string;
  body: ArrayBuffer;
}

// What the bridge needs of its surroundings; tests pass their own.
export interface Transport {
  config(): IpcConfig | undefined;
  postMessage(text: string): void;
  postRaw(url: string, body: Uint8Array, headers: Record<string, string>): Promise<RawResponse>;
}

export type EventHandler = (payload: Json, event: string) => void;
export type UnlistenFn = () => void;

interface Pending {
  resolve: (value: Reply) => void;
  reject: (reason: unknown) => void;
}

// The receivers the native side evaluates script against.
export interface NativeReceivers {
  settle(id: number, ok: boolean, value: Json, binary?: boolean): void;
  event(name: string, payload: Json): void;
}

// The window's receivers: the bridge's, and the large reply bodies the
// web process's extension gives as shared memory beside their replies.
interface WindowReceivers extends NativeReceivers {
  shared(token: number, body: ArrayBuffer): void;
}

// How long a reply naming a shared body waits for it, and how long a body
// that no reply claims (its call failed on the way) is kept.
const SHARED_BODY_WAIT_MS = 5000;

// Shared bodies and the replies that name them meet here, whichever comes
// first; each is taken once.
export class SharedBodies {
  private readonly arrived = new Map<number, { body: ArrayBuffer; timer: ReturnType<typeof setTimeout> }>();
  private readonly waiting = new Map<number, (body: ArrayBuffer) => void>();

  constructor(private readonly waitMs = SHARED_BODY_WAIT_MS) {}

  deliver(token: number, body: ArrayBuffer): void {
    const waiter = this.waiting.get(token);
    if (waiter) {
      this.waiting.delete(token);
      waiter(body);
      return;
    }
    const timer = setTimeout(() => this.arrived.delete(token), this.waitMs);
    this.arrived.set(token, { body, timer });
  }

  take(token: number): Promise<ArrayBuffer> {
    const early = this.arrived.get(token);
    if (early) {
      this.arrived.delete(token);
      clearTimeout(early.timer);
      return Promise.resolve(early.body);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(token);
        reject('the reply body did not arrive');
      }, this.waitMs);
      this.waiting.set(token, (body) => {
        clearTimeout(timer);
        resolve(body);
      });
    });
  }
}

export class Bridge implements NativeReceivers {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<EventHandler>>();
  // Host registration of an event, shared by every handler of that name so
  // the host hears one listen per name and one unlisten when the last goes.
  private readonly registrations = new Map<string, Promise<void>>();

  constructor(private readonly transport: Transport) {}

  invoke<T = Reply>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.post({ cmd: command, args }) as Promise<T>;
  }

  async invokeRaw<T = Reply>(
    command: string,
    bytes: Uint8Array | ArrayBuffer,
    headers: Record<string, string> = {},
  ): Promise<T> {
    const config = this.requireConfig();
    const body = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const response = await this.transport.postRaw(config.ipc + encodeURIComponent(command), body, {
      ...headers,
      'Content-Type': 'application/octet-stream',
      'Vexlo-Invoke-Key': config.key,
    });
    const isJson = response.contentType.split(';')[0].trim() === 'application/json';
    const value: Reply = isJson ? (JSON.parse(new TextDecoder().decode(response.body)) as Json) : response.body;
    if (response.status >= 200 && response.status < 300) return value as T;
    throw value;
  }

  async listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
    let handlers = this.listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      this.listeners.set(event, handlers);
    }
    const registration = this.register(event);
    handlers.add(handler);
    try {
      await registration;
    } catch (error) {
      this.drop(event, handler);
      throw error;
    }
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      this.drop(event, handler);
    };
  }

  async emit(event: string, payload: Json = null): Promise<void> {
    await this.post({ op: 'event|emit', args: { event, payload } });
  }

  settle(id: number, ok: boolean, value: Json, binary = false): void {
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    const reply: Reply = binary && typeof value === 'string' ? decodeBase64(value) : value;
    if (ok) call.resolve(reply);
    else call.reject(reply);
  }

  event(name: string, payload: Json): void {
    const handlers = this.listeners.get(name);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload, name);
      } catch (error) {
        // One faulty handler must not keep the others from hearing the event.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }

  private register(event: string): Promise<void> {
    let registration = this.registrations.get(event);
    if (!registration) {
      registration = this.post({ op: 'event|listen', args: { event } }).then(() => undefined);
      this.registrations.set(event, registration);
      registration.catch(() => {
        if (this.registrations.get(event) === registration) this.registrations.delete(event);
      });
    }
    return registration;
  }

  private drop(event: string, handler: EventHandler): void {
    const handlers = this.listeners.get(event);
    if (!handlers) return;
    handlers.delete(handler);
    if (handlers.size > 0) return;
    this.listeners.delete(event);
    const registration = this.registrations.get(event);
    this.registrations.delete(event);
    if (registration) {
      registration
        .then(() => this.post({ op: 'event|unlisten', args: { event } }))
        .catch(() => undefined);
    }
  }

  private post(message: Record<string, unknown>): Promise<Reply> {
    let config: IpcConfig;
    try {
      config = this.requireConfig();
    } catch (error) {
      return Promise.reject(error);
    }
    const id = this.nextId++;
    return new Promise<Reply>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        this.transport.postMessage(JSON.stringify({ id, key: config.key, ...message }));
      } catch (error) {
        this.pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  private requireConfig(): IpcConfig {
    const config = this.transport.config();
    if (!config) throw 'the native bridge is not available in this page';
    return config;
  }
}

function decodeBase64(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

interface WebkitWindow {
  __VEXLO_IPC_CONFIG__?: IpcConfig;
  // Set in pages whose process can take large bodies as shared memory.
  __VEXLO_SHARED_BODIES__?: boolean;
  __VEXLO_IPC__?: WindowReceivers;
  webkit?: { messageHandlers?: { vexlo?: { postMessage(message: string): void } } };
}

const SHARED_BODY_HEADER = 'Vexlo-Shared-Body';

export function webkitTransport(scope: WebkitWindow, shared = new SharedBodies()): Transport {
  return {
    config: () => scope.__VEXLO_IPC_CONFIG__,
    postMessage(text) {
      const handler = scope.webkit?.messageHandlers?.vexlo;
      if (!handler) throw 'the native bridge is not available in this page';
      handler.postMessage(text);
    },
    async postRaw(url, body, headers) {
      const asked = scope.__VEXLO_SHARED_BODIES__ === true ? { ...headers, [SHARED_BODY_HEADER]: 'accept' } : headers;
      const response = await fetch(url, { method: 'POST', body: body as Uint8Array<ArrayBuffer>, headers: asked });
      const token = response.headers.get(SHARED_BODY_HEADER);
      return {
        status: response.status,
        contentType: response.headers.get('Content-Type') ?? '',
        body: token !== null && asked !== headers ? await shared.take(Number(token)) : await response.arrayBuffer(),
      };
    },
  };
}

let shared: Bridge | undefined;
const bodies = new SharedBodies();

// The page's bridge, made and wired to the native receivers on first use.
export function bridge(): Bridge {
  if (!shared) {
    const scope = globalThis as unknown as WebkitWindow;
    shared = new Bridge(webkitTransport(scope, bodies));
    const receivers = shared;
    scope.__VEXLO_IPC__ = {
      settle: (id, ok, value, binary) => receivers.settle(id, ok, value, binary),
      event: (name, payload) => receivers.event(name, payload),
      shared: (token, body) => bodies.deliver(token, body),
    };
  }
  return shared;
}

// What a read of another scheme's resource asks with, where the page's
// process takes large bodies as shared memory; the host knows it.
export const SHARED_BODY_ACCEPT = 'application/x-vexlo-shared-body';

// A GET of a resource such as a media file's range. A large body comes as
// shared memory in one copy where the page's process can take it, instead
// of the thousands of small reads the scheme delivers it in.
export async function fetchBytes(url: string, headers: Record<string, string>): Promise<{ reply: Response; body: ArrayBuffer }> {
  const scope = globalThis as unknown as WebkitWindow;
  const sharing = scope.__VEXLO_SHARED_BODIES__ === true;
  // The receiver of shared bodies is wired with the bridge.
  if (sharing) bridge();
  const reply = await fetch(url, { headers: sharing ? { ...headers, Accept: SHARED_BODY_ACCEPT } : headers });
  const token = sharing ? reply.headers.get(SHARED_BODY_HEADER) : null;
  return { reply, body: token !== null ? await bodies.take(Number(token)) : await reply.arrayBuffer() };
}

// A command without required arguments may be called without any.
export type InvokeArgs<K extends CommandName> = {} extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

// Every call names a row of the native table, with the arguments its body
// takes; the reply is the body's own type where the table knows it.
export function invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<CommandReply<K>> {
  return bridge().invoke<CommandReply<K>>(command, (args[0] ?? {}) as Record<string, unknown>);
}

// What a port hands its module for the native commands: the bridge's own
// call, so that the name, the arguments and the reply of every call made
// through the port are checked where it is made, whoever provides the port.
export type Invoker = <K extends CommandName>(command: K, ...args: InvokeArgs<K>) => Promise<CommandReply<K>>;

// For code handed a command name by its caller (ports, shared helpers):
// the name is still a row of the table; the arguments are the caller's.
export function invokeNamed<T = Reply>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(command, args);
}

export function invokeRaw<T = Reply>(
  command: CommandName,
  bytes: Uint8Array | ArrayBuffer,
  headers: Record<string, string> = {},
): Promise<T> {
  return bridge().invokeRaw<T>(command, bytes, headers);
}

export function listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
  return bridge().listen(event, handler);
}

export function emit(event: string, payload: Json = null): Promise<void> {
  return bridge().emit(event, payload);
}

export function windowLabel(): string | undefined {
  return (globalThis as unknown as WebkitWindow).__VEXLO_IPC_CONFIG__?.label;
}
