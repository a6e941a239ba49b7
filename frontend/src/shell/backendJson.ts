// The back end writes generation seeds as JSON integers of up to 64 bits,
// beyond the 2^53 that a JavaScript number holds exactly. The answers and
// event payloads that can carry generation metadata are therefore parsed
// with every number under a "seed" key taken as its text, so the page shows
// the digits that were sent. Every other answer (a 100,000-item list among
// them) is parsed as it comes, without a pass over its text.

/** The commands and events whose JSON can hold a `GenerationMetadata`, and so a seed. */
const SEED_CARRIERS: ReadonlySet<string> = new Set(["get_item_metadata", "scan_temp_folder", "media-items-batch-sync"]);

/** True when the answer of this command, or the payload of this event, can carry a seed. */
export function carriesSeeds(name: string): boolean {
  return SEED_CARRIERS.has(name);
}

const SEED_KEY = '"seed"';

// A "seed" key with a number after it, in one pass of the engine's regular
// expressions (answers run to tens of megabytes). A key follows "{" or ","
// and white space, and a quote inside a string is always escaped, so a match
// can only be a key.
const SEED_NUMBER = /([{,]\s*"seed"\s*:\s*)(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)/g;

/** The JSON text with the number after each "seed" key put in quotes; text without such a key comes back as it is. */
export function quoteSeeds(text: string): string {
  if (!text.includes(SEED_KEY)) return text;
  return text.replace(SEED_NUMBER, '$1"$2"');
}

/** Parses an answer or event payload of the back end (throws on text that is not JSON, as JSON.parse does). */
export function parseBackendJson(text: string): unknown {
  return JSON.parse(quoteSeeds(text));
}
