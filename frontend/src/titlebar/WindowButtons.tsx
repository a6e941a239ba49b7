import { Copy, Minus, Square, X } from "lucide-react";
import { appWindow } from "../shell/appWindow";
import { isInShell } from "../shell/transport";
import { useWindowMaximized } from "./useWindowMaximized";
import "./WindowButtons.css";

const windowOp = (op: () => Promise<void>) => () => {
  if (isInShell()) op().catch(() => {});
};

/** Minimise, maximise or restore, and close: the window buttons of both title bars. */
export function WindowButtons() {
  const maximized = useWindowMaximized();
  return (
    <>
      <button type="button" className="window-button" title="最小化" onClick={windowOp(appWindow.minimize)}>
        <Minus size={13} />
      </button>
      <button
        type="button"
        className="window-button"
        title={maximized ? "元に戻す" : "最大化"}
        onClick={windowOp(appWindow.toggleMaximize)}
      >
        {maximized ? <Copy size={11} className="window-button__restore" /> : <Square size={11} />}
      </button>
      <button type="button" className="window-button window-button--close" title="閉じる" onClick={windowOp(appWindow.close)}>
        <X size={14} />
      </button>
    </>
  );
}
