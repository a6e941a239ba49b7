// A stand-in for the desktop shell in component tests. It records every
// call, answers through per-command handlers, can hold answers back and
// release them in any order, and emits events to the page's listeners.
// Values cross it as JSON, as they do over the real bridge.
import { parseBackendJson } from "../shell/backendJson";
import { setTransport, type Transport, type Unsubscribe } from "../shell/transport";

type Args = Record<string, unknown>;
export type Answer = (args: Args, call: FakeCall) => unknown;

export interface FakeCall {
  readonly key: string;
  readonly args: Args;
  /** True once the call has been answered or refused. */
  settled: boolean;
  /** Answers the call: with the value given, else with the command's handler. */
  release(value?: unknown): void;
  /** Refuses the call with the back end's error text. */
  fail(message?: string): void;
}

const viaJson = (v: unknown): unknown => (v === undefined ? null : parseBackendJson(JSON.stringify(v)));

export class FakeTransport implements Transport {
  readonly calls: FakeCall[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly held = new Set<string>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private nextListenerId = 1;

  constructor() {
    this.answer("plugin:event|listen", () => this.nextListenerId++);
    this.answer("plugin:event|unlisten", () => null);
  }

  /** Answers `key` with the handler's result (a thrown Error refuses the call with its message). */
  answer(key: string, handler: Answer): this;
  answer(key: string, value: unknown): this;
  answer(key: string, handler: unknown): this {
    this.answers.set(key, typeof handler === "function" ? (handler as Answer) : () => handler);
    return this;
  }

  /** Calls of `key` stay pending until released one by one. */
  hold(key: string): this {
    this.held.add(key);
    return this;
  }

  /** Answers at once again from now on; calls already held stay held. */
  unhold(key: string): this {
    this.held.delete(key);
    return this;
  }

  callsTo(key: string): FakeCall[] {
    return this.calls.filter((c) => c.key === key);
  }

  argsOf(key: string): Args[] {
    return this.callsTo(key).map((c) => c.args);
  }

  pending(key?: string): FakeCall[] {
    return this.calls.filter((c) => !c.settled && (key === undefined || c.key === key));
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Delivers an event to every current listener, as the shell does. */
  emit(event: string, payload: unknown): void {
    const text = JSON.stringify(payload ?? null);
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(JSON.parse(text));
  }

  invoke(key: string, args: Args = {}): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call: FakeCall = {
        key,
        args: viaJson(args) as Args,
        settled: false,
        release: (value?: unknown) => {
          if (call.settled) throw new Error(`${key} answered twice`);
          call.settled = true;
          if (value !== undefined) return resolve(viaJson(value));
          const handler = this.answers.get(key);
          if (!handler) return reject(new Error(`Command ${key} not found`));
          try {
            const out = handler(call.args, call);
            Promise.resolve(out).then((v) => resolve(viaJson(v)), (e: unknown) => reject(toError(e)));
          } catch (e) {
            reject(toError(e));
          }
        },
        fail: (message = "failed") => {
          if (call.settled) throw new Error(`${key} answered twice`);
          call.settled = true;
          reject(new Error(message));
        },
      };
      this.calls.push(call);
      if (!this.held.has(key)) call.release();
    });
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe> {
    const id = await this.invoke("plugin:event|listen", { event });
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      set.delete(entry);
      this.invoke("plugin:event|unlisten", { event, id }).catch(() => {});
    };
  }
}

function toError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

export interface FakeOptions {
  /** Installs the shell's globals so that `isInShell()` holds. */
  inShell?: boolean;
  mediaBase?: string;
}

let uninstallers: (() => void)[] = [];

/** Routes the page's bridge through a new fake until the test ends. */
export function installFakeTransport(options: FakeOptions = {}): FakeTransport {
  const fake = new FakeTransport();
  const restore = setTransport(fake);
  const hadShell = Object.prototype.hasOwnProperty.call(window, "__TESSARY__");
  const previousShell = window.__TESSARY__;
  if (options.inShell) {
    window.__TESSARY__ = Object.freeze({ mediaBase: options.mediaBase ?? "http://127.0.0.1:4321/tok/", label: "main" });
  }
  uninstallers.push(() => {
    restore();
    if (hadShell) window.__TESSARY__ = previousShell;
    else delete window.__TESSARY__;
  });
  return fake;
}

/** Called after every test by the set-up file. */
export function uninstallFakeTransports(): void {
  for (const u of uninstallers.reverse()) u();
  uninstallers = [];
}
