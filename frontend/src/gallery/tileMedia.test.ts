import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { tileMediaUrl, VideoPlayQueue } from "./tileMedia";

describe("tileMediaUrl", () => {
  it.each([
    ["/p/a.png", 0, 0, "http://127.0.0.1:4321/tok/%2Fp%2Fa.png"],
    ["/p/a.png", undefined, 0, "http://127.0.0.1:4321/tok/%2Fp%2Fa.png"],
    ["/p/a.png", 1700000000, 0, "http://127.0.0.1:4321/tok/%2Fp%2Fa.png?m=1700000000"],
    ["/p/a.png", 1700000000, 3, "http://127.0.0.1:4321/tok/%2Fp%2Fa.png?m=1700000000&retry=3"],
    ["/p/a.png", null, 2, "http://127.0.0.1:4321/tok/%2Fp%2Fa.png?retry=2"],
  ])("%s m=%s retry=%s", (path, m, retry, url) => {
    installFakeTransport({ inShell: true });
    expect(tileMediaUrl(path, m, retry)).toBe(url);
  });
});

describe("VideoPlayQueue", () => {
  afterEach(() => vi.useRealTimers());

  it("starts queued videos in order, one settled start then 60 ms before the next", async () => {
    vi.useFakeTimers();
    const q = new VideoPlayQueue();
    const log: string[] = [];
    let finishFirst!: () => void;
    q.requestPlay("a", () => { log.push(`a@${Date.now()}`); return new Promise<void>((r) => (finishFirst = r)); });
    q.requestPlay("b", () => void log.push(`b@${Date.now()}`));
    q.requestPlay("c", () => void log.push(`c@${Date.now()}`));
    q.requestPlay("b", () => void log.push(`b2@${Date.now()}`));
    const t0 = Date.now();
    await vi.advanceTimersByTimeAsync(500);
    expect(log).toEqual([`a@${t0}`]);
    finishFirst();
    await vi.advanceTimersByTimeAsync(59);
    expect(log).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(log[1]).toMatch(/^b2@/);
    q.cancel("c");
    await vi.advanceTimersByTimeAsync(200);
    expect(log).toHaveLength(2);
    expect(q.isProcessing).toBe(false);
  });

  it("an immediate start skips the queue, drops the queued entry and ignores failures", async () => {
    vi.useFakeTimers();
    const q = new VideoPlayQueue();
    const log: string[] = [];
    q.requestPlay("a", () => new Promise(() => {}));
    q.requestPlay("b", () => void log.push("queued b"));
    q.requestPlay("b", () => { log.push("now b"); return Promise.reject(new Error("NotAllowedError")); }, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log).toEqual(["now b"]);
    expect(q.queue).toEqual([]);
  });
});
