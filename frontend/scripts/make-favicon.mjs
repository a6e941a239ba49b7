// Draws public/favicon.png: the logo glyph in white on an orange rounded
// square, 32 x 32 with alpha. Run with node when the logo changes.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const SIZE = 32;
const SS = 8; // samples per pixel side
const RADIUS = 8;
const GLYPH = 20; // glyph box in pixels; the glyph's view box is 24 units
const STROKE = 2.2;
const scale = GLYPH / 24;
const offset = (SIZE - GLYPH) / 2;
const pt = (x, y) => [offset + x * scale, offset + y * scale];
const poly = (s) => {
  const n = s.split(" ").map(Number);
  const out = [];
  for (let i = 0; i < n.length; i += 2) out.push(pt(n[i], n[i + 1]));
  return out;
};
const shapes = [poly("12 19 4 10 3 4 9 6 12 10 15 6 21 4 20 10 12 19"), poly("7.5 14 12 16 16.5 14")];
const dot = { c: pt(12, 18.5), r: 0.8 * scale + (STROKE * scale) / 2 };
const half = (STROKE * scale) / 2;

function segDist(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}
function onGlyph(x, y) {
  for (const s of shapes) for (let i = 0; i + 1 < s.length; i++) if (segDist(x, y, s[i], s[i + 1]) <= half) return true;
  return Math.hypot(x - dot.c[0], y - dot.c[1]) <= dot.r;
}
function inTile(x, y) {
  const cx = Math.min(Math.max(x, RADIUS), SIZE - RADIUS);
  const cy = Math.min(Math.max(y, RADIUS), SIZE - RADIUS);
  return Math.hypot(x - cx, y - cy) <= RADIUS;
}

const from = [0xf5, 0x9e, 0x0b], to = [0xea, 0x58, 0x0c];
const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) {
  raw[y * (SIZE * 4 + 1)] = 0;
  for (let x = 0; x < SIZE; x++) {
    let cover = 0, white = 0;
    for (let sy = 0; sy < SS; sy++)
      for (let sx = 0; sx < SS; sx++) {
        const fx = x + (sx + 0.5) / SS, fy = y + (sy + 0.5) / SS;
        if (!inTile(fx, fy)) continue;
        cover++;
        if (onGlyph(fx, fy)) white++;
      }
    const t = (x + y) / (2 * (SIZE - 1));
    const bg = from.map((c, i) => c + (to[i] - c) * t);
    const w = cover ? white / cover : 0;
    const o = y * (SIZE * 4 + 1) + 1 + x * 4;
    for (let i = 0; i < 3; i++) raw[o + i] = Math.round(bg[i] * (1 - w) + 255 * w);
    raw[o + 3] = Math.round((255 * cover) / (SS * SS));
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(body));
  return Buffer.concat([len, body, sum]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0);
ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", ihdr),
  chunk("IDAT", deflateSync(raw, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
writeFileSync(new URL("../public/favicon.png", import.meta.url), png);
console.log(`favicon.png: ${png.length} bytes`);
