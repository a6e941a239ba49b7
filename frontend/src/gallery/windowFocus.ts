import { useEffect, useState } from "react";
import { appWindow } from "../shell/appWindow";
import { subscriptions } from "../shell/subscriptions";
import { isInShell } from "../shell/transport";

function currentlyFocused(): boolean {
  if (typeof document === "undefined") return true;
  return document.hasFocus() && document.visibilityState !== "hidden";
}

/** Whether the window has the focus and is visible; the caller re-renders when it changes. */
export function useWindowFocus(): boolean {
  const [focused, setFocused] = useState(currentlyFocused);
  useEffect(() => {
    const subs = subscriptions();
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    const onVisibility = () => setFocused(document.visibilityState === "hidden" ? false : document.hasFocus());
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    if (isInShell()) subs.add(appWindow.onFocusChanged(subs.guard(setFocused)));
    return () => {
      subs.end();
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
  return focused;
}
