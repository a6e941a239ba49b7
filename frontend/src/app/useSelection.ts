// The selected items' ids, for the gallery's bulk actions.
import { useCallback, useMemo, useState } from "react";
import { useLatest } from "../lib/useLatest";

const NONE: ReadonlySet<string> = new Set();

/** The selection without the given ids; the same set when it holds none of them. */
export function withoutIds(selection: ReadonlySet<string>, ids: readonly string[]): ReadonlySet<string> {
  let next: Set<string> | null = null;
  for (const id of ids) {
    if (!selection.has(id)) continue;
    next ??= new Set(selection);
    next.delete(id);
  }
  return next ?? selection;
}

export interface Selection {
  ids: ReadonlySet<string>;
  /** The ids of the last commit, for actions that outlive a render. */
  latest: { readonly current: ReadonlySet<string> };
  toggle(id: string): void;
  clear(): void;
  drop(ids: readonly string[]): void;
}

export function useSelection(): Selection {
  const [ids, setIds] = useState<ReadonlySet<string>>(NONE);
  const latest = useLatest(ids);
  const toggle = useCallback(
    (id: string) => setIds((prev) => (prev.has(id) ? withoutIds(prev, [id]) : new Set(prev).add(id))),
    [],
  );
  const clear = useCallback(() => setIds(NONE), []);
  const drop = useCallback((gone: readonly string[]) => setIds((prev) => withoutIds(prev, gone)), []);
  return useMemo(() => ({ ids, latest, toggle, clear, drop }), [ids, latest, toggle, clear, drop]);
}
