// Every settings save goes through one chain: one save in flight at a time,
// each record built from the current state when it is sent, so saves never
// race and never carry stale or partial values. Requests that arrive while a
// save is in flight are folded into the next one.
import type { AppSettings } from "../types";
import type { GeometryFields } from "./settings";

export interface SaveChain {
  /** Resolves once a save that started after this request has finished. */
  request(geometry?: GeometryFields): Promise<void>;
}

export function createSaveChain(build: () => AppSettings, send: (record: AppSettings) => Promise<void>): SaveChain {
  let running = false;
  let next: { geometry?: GeometryFields; waiters: (() => void)[] } | null = null;

  const run = async () => {
    running = true;
    while (next) {
      const job = next;
      next = null;
      const record: AppSettings = job.geometry ? { ...build(), ...job.geometry } : build();
      try {
        await send(record);
      } catch {
        // A failed save ends silently; the next change saves again.
      }
      for (const done of job.waiters) done();
    }
    running = false;
  };

  return {
    request(geometry) {
      return new Promise<void>((resolve) => {
        next ??= { waiters: [] };
        if (geometry) next.geometry = geometry;
        next.waiters.push(resolve);
        if (!running) void run();
      });
    },
  };
}
