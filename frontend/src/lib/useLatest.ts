import { useLayoutEffect, useRef } from "react";

/**
 * A ref holding the value of the last committed render, for handlers and
 * asynchronous work that outlive the render they were made in. It is written
 * after the commit, never while rendering, so a render React abandons leaves
 * no trace in it; layout effects, passive effects and events all read the
 * committed value.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
