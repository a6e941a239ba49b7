import { useCallback, useMemo, useRef, useState } from "react";
import type { Failure } from "./FailureNotice";

export interface FailureNoticeState {
  failure: Failure | null;
  /** A write the back end refused: what the page shows stays as it was, and the user is told. */
  report(error: string): void;
  dismiss(): void;
}

export function useFailureNotice(): FailureNoticeState {
  const [failure, setFailure] = useState<Failure | null>(null);
  const serial = useRef(0);
  const report = useCallback((error: string) => setFailure({ error, serial: ++serial.current }), []);
  const dismiss = useCallback(() => setFailure(null), []);
  return useMemo(() => ({ failure, report, dismiss }), [failure, report, dismiss]);
}
