import { useEffect } from "react";
import { CircleAlert, X } from "lucide-react";
import { Button } from "../ui/Button";
import "./FailureNotice.css";

/** How long a notice stays when the user does not close it. */
export const FAILURE_NOTICE_MS = 10_000;

export const failureText = (error: string) => `エラーが発生しました: ${error}`;

export interface Failure {
  /** The back end's error text. */
  error: string;
  /** A new number for every failure, so a repeated text starts its time again. */
  serial: number;
}

export interface FailureNoticeProps {
  failure: Failure | null;
  onDismiss: () => void;
}

/**
 * The one notice of a write the back end refused (a favourite, a folder scan
 * or removal, a move to the trash). It lies above the viewer and dialogs, so
 * it is seen wherever the action came from; a later failure replaces it.
 */
export function FailureNotice({ failure, onDismiss }: FailureNoticeProps) {
  useEffect(() => {
    if (!failure) return;
    const timer = setTimeout(onDismiss, FAILURE_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [failure, onDismiss]);

  if (!failure) return null;
  return (
    <div className="failure-notice" role="alert" data-testid="failure-notice">
      <CircleAlert size={16} className="failure-notice__icon" />
      <span className="failure-notice__text">{failureText(failure.error)}</span>
      <Button className="failure-notice__close" aria-label="閉じる" onClick={onDismiss} icon={<X size={14} />} />
    </div>
  );
}
