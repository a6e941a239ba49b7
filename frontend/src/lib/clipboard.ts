// Plain-text writes to the system clipboard through the web view.
//
// Call copyText straight from the click handler, before any await: the web
// view allows the write only while the click's user activation lasts.

/** Writes `text`; a refused or failed write is ignored. */
export function copyText(text: string): Promise<void> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard?.writeText) return Promise.resolve();
  try {
    return clipboard.writeText(text).catch(() => {});
  } catch {
    return Promise.resolve();
  }
}
