import type { Unsubscribe } from "./transport";

export interface Subscriptions {
  /** True until `end`. */
  readonly open: boolean;
  /** Keeps a subscription the shell may register only later, after `end` included. */
  add(pending: Promise<Unsubscribe>): void;
  /** A handler that does nothing once the subscriptions have ended. */
  guard<A extends unknown[]>(handler: (...args: A) => void): (...args: A) => void;
  /** Ends every subscription registered so far; one registered later is ended as it arrives. */
  end(): void;
}

/**
 * The subscriptions of one owner (an effect's run). The shell registers a
 * subscription asynchronously, so it may complete after its owner is gone;
 * it is then ended at once instead of leaking a handler. A subscription that
 * cannot be made is dropped: its events simply never come.
 */
export function subscriptions(): Subscriptions {
  let open = true;
  const offs: Unsubscribe[] = [];
  return {
    get open() {
      return open;
    },
    add(pending) {
      pending.then(
        (off) => (open ? offs.push(off) : off()),
        () => {},
      );
    },
    guard(handler) {
      return (...args) => {
        if (open) handler(...args);
      };
    },
    end() {
      open = false;
      for (const off of offs.splice(0)) off();
    },
  };
}
