import { useEffect, useRef, useState } from "react";
import type { MediaItem } from "../types";
import { BackendApi } from "../shell/backendApi";
import { limitText, TEXT_SHOW_LIMIT_BYTES } from "./textLimit";

export interface TextReaderProps {
  item: MediaItem;
  /** Whether the reader holds the scroll focus (the viewer owns it: Esc ends it). */
  focused: boolean;
  onFocus: () => void;
}

type Shown =
  | { kind: "text"; text: string; truncated: boolean }
  | { kind: "error"; message: string };

export function TextReader({ item, focused, onFocus }: TextReaderProps) {
  // What arrived last; kept while the next item's text is on its way.
  const [shown, setShown] = useState<Shown | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);

  // Asked again for every copy of the item handed over; a reply that arrives
  // after the viewer has moved on is dropped.
  useEffect(() => {
    let current = true;
    void BackendApi.readTextFile(item.path).then((reply) => {
      if (!current) return;
      if (reply.ok) setShown({ kind: "text", ...limitText(reply.value) });
      else setShown({ kind: "error", message: reply.error });
    });
    return () => {
      current = false;
    };
  }, [item]);

  useEffect(() => {
    const box = boxRef.current;
    if (!focused && box && box.contains(document.activeElement)) box.blur();
  }, [focused]);

  return (
    <div
      ref={boxRef}
      className={focused ? "text-reader text-reader--focused" : "text-reader"}
      tabIndex={0}
      onClick={(e) => {
        e.stopPropagation();
        onFocus();
      }}
    >
      <div className="text-reader__header">
        <span className="text-reader__name">{item.file_name}</span>
        <span className="text-reader__ext">{item.extension.toUpperCase()}</span>
        <span className="text-reader__hint">
          {focused ? "フォーカス中: テキストスクロール（外側クリックで前後移動）" : "クリックでスクロール操作を有効化"}
        </span>
      </div>
      <div className="text-reader__body" data-testid="text-reader-body">
        {shown === null ? (
          <span className="text-reader__loading">読み込み中...</span>
        ) : shown.kind === "error" ? (
          <p className="text-reader__error" role="alert">
            {`このファイルは表示できません: ${shown.message}`}
          </p>
        ) : (
          <>
            <pre className="text-reader__text">{shown.text}</pre>
            {shown.truncated && (
              <p className="text-reader__note">
                {`ファイルが大きいため、先頭の ${TEXT_SHOW_LIMIT_BYTES / (1024 * 1024)} MiB のみ表示しています。残りは表示されません。`}
              </p>
            )}
          </>
        )}
      </div>
    </div>
  );
}
