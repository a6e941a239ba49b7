import { useEffect, useState } from "react";
import { appWindow } from "../shell/appWindow";
import { isInShell } from "../shell/transport";

/** Whether the window is maximised: asked once inside the shell, and again after every resize. */
export function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!isInShell()) return;
    let open = true;
    let unlisten: (() => void) | null = null;
    const ask = () => {
      appWindow.isMaximized().then(
        (m) => open && setMaximized(m),
        () => {},
      );
    };
    ask();
    appWindow.onResized(ask).then(
      (off) => (open ? (unlisten = off) : off()),
      () => {},
    );
    return () => {
      open = false;
      unlisten?.();
    };
  }, []);
  return maximized;
}
