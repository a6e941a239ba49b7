export { isInShell, setTransport, transport, createShellTransport } from "./transport";
export type { Transport, Unsubscribe } from "./transport";
export { toAssetUrl } from "./assetUrl";
export { BackendApi, FALLBACK_SETTINGS, EMPTY_SCAN_RESULT, FOLDER_PICKER_TITLE } from "./backendApi";
export { appWindow } from "./appWindow";
export { confirmAction } from "./confirm";
export { installKeyGuard, installContextMenuGuard, installDragRegions, DRAG_REGION_ATTRIBUTE } from "./guards";
export { ErrorBoundary } from "./ErrorBoundary";
