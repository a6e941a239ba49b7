// Formatters for file facts shown in several places (tiles, viewer, panel).

const BYTES_PER_MB = 1024 * 1024;

/** `bytes` in binary megabytes with a fixed number of decimals: "2.40 MB". */
export function formatSizeMB(bytes: number, decimals: number): string {
  const value = Number.isFinite(bytes) ? bytes / BYTES_PER_MB : 0;
  return `${value.toFixed(decimals)} MB`;
}

/** "1024 × 768", or null when either side is missing or zero. */
export function formatPixelSize(
  width: number | null | undefined,
  height: number | null | undefined,
  separator = " × ",
): string | null {
  if (!width || !height) return null;
  return `${width}${separator}${height}`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/**
 * Local date and time of `seconds` since the Unix epoch as
 * "2024/03/07 09:05:02"; "-" for a missing, zero or negative time.
 */
export function formatDateTime(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds <= 0) return "-";
  const d = new Date(seconds * 1000);
  if (Number.isNaN(d.getTime())) return "-";
  return (
    `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ` +
    `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`
  );
}
