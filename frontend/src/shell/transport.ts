// The seam between the page and whatever answers its commands: the desktop
// shell in the program, a fake in component tests.
import { carriesSeeds, parseBackendJson } from "./backendJson";

export type Unsubscribe = () => void;

export interface Transport {
  /**
   * Runs one command with its JSON argument object; rejects with an Error carrying the back end's text.
   * Answers and event payloads are parsed JSON; those that can carry generation metadata have their seeds as
   * decimal text (`parseBackendJson`).
   */
  invoke(key: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for a back-end or shell event; resolves once the shell has registered it. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
}

declare global {
  interface Window {
    __TESSARY__?: { readonly mediaBase: string; readonly label: string };
    __tessaryEvent?: (name: string, payloadText: string) => void;
  }
}

/** True exactly when the desktop shell has installed its globals. */
export function isInShell(): boolean {
  return typeof window !== "undefined" && typeof window.__TESSARY__ === "object" && window.__TESSARY__ !== null;
}

const IPC_BASE = "tessary://localhost/ipc/";

/** Commands travel as POSTs to the app scheme; events arrive through `window.__tessaryEvent`. */
export function createShellTransport(): Transport {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();

  const dispatch = (name: string, payloadText: string) => {
    const set = handlers.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload = carriesSeeds(name) ? parseBackendJson(payloadText) : JSON.parse(payloadText);
    } catch {
      return;
    }
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };

  const invoke = async (key: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    if (!isInShell()) throw new Error("Not running inside the Tessary shell");
    const response = await fetch(IPC_BASE + encodeURIComponent(key), {
      method: "POST",
      body: JSON.stringify(args),
    });
    if (!response.ok) throw new Error(await response.text());
    return carriesSeeds(key) ? parseBackendJson(await response.text()) : response.json();
  };

  const listen = async (event: string, handler: (payload: unknown) => void): Promise<Unsubscribe> => {
    if (typeof window !== "undefined" && window.__tessaryEvent !== dispatch) window.__tessaryEvent = dispatch;
    const id = await invoke("plugin:event|listen", { event });
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    // One entry per subscription, even when the same function subscribes twice.
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      set.delete(entry);
      invoke("plugin:event|unlisten", { event, id }).catch(() => {});
    };
  };

  return { invoke, listen };
}

let current: Transport = createShellTransport();

/** The transport every bridge call goes through. */
export function transport(): Transport {
  return current;
}

/** Replaces the transport (tests); returns a function that puts the previous one back. */
export function setTransport(next: Transport): () => void {
  const previous = current;
  current = next;
  return () => {
    current = previous;
  };
}
