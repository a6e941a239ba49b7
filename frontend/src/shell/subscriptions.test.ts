import { describe, expect, it, vi } from "vitest";
import { subscriptions } from "./subscriptions";
import type { Unsubscribe } from "./transport";

function pending() {
  let resolve!: (off: Unsubscribe) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<Unsubscribe>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("subscriptions", () => {
  it("ends what was registered at the end, and what registers after it as it arrives", async () => {
    const subs = subscriptions();
    const early = pending();
    const late = pending();
    const refused = pending();
    const [offEarly, offLate] = [vi.fn(), vi.fn()];
    subs.add(early.promise);
    subs.add(late.promise);
    subs.add(refused.promise);
    early.resolve(offEarly);
    refused.reject(new Error("no shell"));
    await Promise.resolve();
    expect(offEarly).not.toHaveBeenCalled();

    subs.end();
    expect(offEarly).toHaveBeenCalledTimes(1);
    late.resolve(offLate);
    await Promise.resolve();
    expect(offLate).toHaveBeenCalledTimes(1);
    subs.end();
    expect(offEarly).toHaveBeenCalledTimes(1);
  });

  it("a guarded handler runs until the end and never after it", () => {
    const subs = subscriptions();
    const handler = vi.fn();
    const guarded = subs.guard(handler);
    guarded(1, "a");
    subs.end();
    guarded(2, "b");
    expect(handler.mock.calls).toEqual([[1, "a"]]);
    expect(subs.open).toBe(false);
  });
});
