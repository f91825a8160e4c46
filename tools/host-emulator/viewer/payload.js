// The kept frames as the host emulator packs them into the page: one zlib
// stream (base64 in the flight's JSON) holding every column's bytes in turn.
// Each column is `count` values of one width, stored byte plane by byte plane
// (every value's lowest byte first, then every value's next byte, ...), which
// lets deflate find the slowly changing high bytes. A "delta" column holds
// each 32-bit value's difference from the one before, zigzagged so that small
// steps either way are small numbers. A "fixed" column holds positions as
// 32-bit integers in 1/4096ths, as fine as single precision is at 2048.
//
// The browser does the heavy work natively: base64 by Uint8Array.fromBase64,
// inflating by DecompressionStream; what is left is a pass over each column.

export const FIXED_SCALE = 4096;

const WIDTHS = { u8: 1, u16: 2, u32: 4, f32: 4, fixed: 4 };

export function bytesOfBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);  // browsers before Uint8Array.fromBase64
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The bytes of a zlib stream, inflated; rejects a damaged stream.
export async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Values [from, to) of a column of `width`-byte values back in value order,
// from its byte planes into `out` (the column's bytes; all of them unless
// told otherwise).
export function unshuffle(planes, width, out = new Uint8Array(planes.length), from = 0, to = planes.length / width) {
  if (width === 1) {
    out.set(planes.subarray(from, to), from);
    return out;
  }
  const count = planes.length / width;
  for (let b = 0; b < width; ++b) {
    const plane = planes.subarray(b * count + from, b * count + to);
    for (let i = 0, o = from * width + b; i < plane.length; ++i, o += width) out[o] = plane[i];
  }
  return out;
}

// Zigzagged differences [from, to) back to 32-bit values, in place, from
// the value before them (already decoded).
export function undelta(words, from = 0, to = words.length) {
  let value = from > 0 ? words[from - 1] : 0;
  for (let i = from; i < to; ++i) {
    const z = words[i];
    value = (value + ((z >>> 1) ^ -(z & 1))) | 0;
    words[i] = value;
  }
  return words;
}

// One column: its typed array, full-sized from the start, and how to decode
// a run of its values into it.
function columnOf(type, delta, planes, count) {
  const width = WIDTHS[type];
  const words = type === "u8" ? new Uint8Array(count) : type === "u16" ? new Uint16Array(count) : new Int32Array(count);
  const bytes = new Uint8Array(words.buffer);
  const values = type === "u32" ? new Uint32Array(words.buffer) : type === "f32" ? new Float32Array(words.buffer)
    : type === "fixed" ? new Float32Array(count) : words;
  function decode(from, to) {
    unshuffle(planes, width, bytes, from, to);
    if (delta) undelta(words, from, to);
    if (type === "fixed") for (let i = from; i < to; ++i) values[i] = words[i] / FIXED_SCALE;
  }
  return { values, decode };
}

// The columns of `inflated`, as `layout` ([name, type, encoding] in order)
// describes them, each of `count` values, decoded a run of frames at a time:
// `decodeTo(n)` decodes every column's first n values, so that the page can
// draw its first frame from the first frames and decode the rest once that
// frame is on screen; `first(n)` are the columns' first n values, decoded.
export function columnDecoder(inflated, layout, count) {
  const parts = [];
  let at = 0;
  for (const [name, type, encoding] of layout) {
    const width = WIDTHS[type];
    if (!width) throw new Error(`column ${name}: unknown type ${type}`);
    const size = count * width;
    if (at + size > inflated.length) throw new Error(`column ${name}: the data ends early`);
    if (encoding === "delta" && width !== 4) throw new Error(`column ${name}: only 32-bit columns hold differences`);
    parts.push({ name, ...columnOf(type, encoding === "delta", inflated.subarray(at, at + size), count) });
    at += size;
  }
  if (at !== inflated.length) throw new Error("the data holds more than its columns");
  let decoded = 0;
  return {
    count,
    columns: Object.fromEntries(parts.map((p) => [p.name, p.values])),
    decodeTo(n) {
      const to = Math.min(n, count);
      if (to <= decoded) return;
      for (const p of parts) p.decode(decoded, to);
      decoded = to;
    },
    first: (n) => Object.fromEntries(parts.map((p) => [p.name, p.values.subarray(0, Math.min(n, decoded))])),
  };
}

// The columns of `inflated`, all decoded, by name.
export function decodeColumns(inflated, layout, count) {
  const decoder = columnDecoder(inflated, layout, count);
  decoder.decodeTo(count);
  return decoder.columns;
}

// The flight's JSON, with its columns decoded: { header, columns }.
export async function decodeFlight(json) {
  const header = JSON.parse(json);
  const packed = header.columns;
  const inflated = await inflate(bytesOfBase64(packed.deflated));
  return { header, columns: decodeColumns(inflated, packed.layout, packed.count) };
}
