// The back end writes generation seeds as JSON integers of up to 64 bits,
// beyond the 2^53 that a JavaScript number holds exactly. Its answers and
// event payloads are therefore parsed with every number under a "seed" key
// taken as its text, so the page shows the digits that were sent.

const SEED_KEY = '"seed"';

const isNumberStart = (c: string) => c === "-" || (c >= "0" && c <= "9");
const isNumberPart = (c: string) => (c >= "0" && c <= "9") || c === "-" || c === "+" || c === "." || c === "e" || c === "E";
const isSpace = (c: string) => c === " " || c === "\n" || c === "\r" || c === "\t";

/** The JSON text with the number after each "seed" key put in quotes; text without such a key comes back as it is. */
export function quoteSeeds(text: string): string {
  if (!text.includes(SEED_KEY)) return text;
  const parts: string[] = [];
  let copied = 0;
  let lastWasSeedKey = false; // the last token was the string "seed"
  let seedValueNext = false; // ... followed by its colon
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      const start = i++;
      while (i < text.length && text[i] !== '"') i += text[i] === "\\" ? 2 : 1;
      i++;
      lastWasSeedKey = i - start === SEED_KEY.length && text.startsWith(SEED_KEY, start);
      seedValueNext = false;
      continue;
    }
    if (seedValueNext && isNumberStart(c)) {
      let end = i + 1;
      while (end < text.length && isNumberPart(text[end])) end++;
      parts.push(text.slice(copied, i), '"', text.slice(i, end), '"');
      copied = end;
      i = end;
      seedValueNext = false;
      continue;
    }
    if (!isSpace(c)) {
      seedValueNext = c === ":" && lastWasSeedKey;
      lastWasSeedKey = false;
    }
    i++;
  }
  if (copied === 0) return text;
  parts.push(text.slice(copied));
  return parts.join("");
}

/** Parses an answer or event payload of the back end (throws on text that is not JSON, as JSON.parse does). */
export function parseBackendJson(text: string): unknown {
  return JSON.parse(quoteSeeds(text));
}
