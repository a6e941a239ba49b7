// The text reader shows at most the first MiB of a file: laying out tens of
// megabytes of text in one element stalls the page. The information panel's
// small boxes show less again: a prompt of a megabyte took seconds to lay out
// there, and thousands of LoRA rows or tag chips a good part of one.

export const TEXT_SHOW_LIMIT_BYTES = 1024 * 1024;

/** The most of a prompt the panel lays out (measured: 16 KiB wrapped in its box takes about 10 ms). */
export const PROMPT_SHOW_LIMIT_BYTES = 16 * 1024;

/** The most of an expanded workflow the panel lays out: ordinary workflows stay whole. */
export const WORKFLOW_SHOW_LIMIT_BYTES = 256 * 1024;

/** The most LoRA rows, and tag chips, the panel lays out. */
export const PANEL_LIST_LIMIT = 200;

/** The first `limit` entries and how many more there are. */
export function limitList<T>(list: readonly T[], limit = PANEL_LIST_LIMIT): { shown: readonly T[]; hidden: number } {
  return list.length <= limit ? { shown: list, hidden: 0 } : { shown: list.slice(0, limit), hidden: list.length - limit };
}

export interface ShownText {
  text: string;
  truncated: boolean;
}

/**
 * The longest prefix of `text` whose UTF-8 form fits in `limitBytes`, cut on a
 * character boundary. Counts only as far as the limit, never the whole text.
 */
export function limitText(text: string, limitBytes = TEXT_SHOW_LIMIT_BYTES): ShownText {
  // A string of n UTF-16 units takes at most 3n bytes, so short texts skip the count.
  if (text.length * 3 <= limitBytes) return { text, truncated: false };
  let bytes = 0;
  let i = 0;
  while (i < text.length) {
    const unit = text.charCodeAt(i);
    let size: number;
    let units = 1;
    if (unit < 0x80) size = 1;
    else if (unit < 0x800) size = 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        size = 4;
        units = 2;
      } else size = 3;
    } else size = 3;
    if (bytes + size > limitBytes) return { text: text.slice(0, i), truncated: true };
    bytes += size;
    i += units;
  }
  return { text, truncated: false };
}
