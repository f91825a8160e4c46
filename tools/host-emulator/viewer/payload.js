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

// One column's bytes back in value order, from its byte planes.
export function unshuffle(planes, width) {
  if (width === 1) return planes.slice();
  const count = planes.length / width;
  const out = new Uint8Array(planes.length);
  for (let b = 0; b < width; ++b) {
    const plane = planes.subarray(b * count, (b + 1) * count);
    for (let i = 0, o = b; i < count; ++i, o += width) out[o] = plane[i];
  }
  return out;
}

// Zigzagged differences back to 32-bit values, in place.
export function undelta(words) {
  let value = 0;
  for (let i = 0; i < words.length; ++i) {
    const z = words[i];
    value = (value + ((z >>> 1) ^ -(z & 1))) | 0;
    words[i] = value;
  }
  return words;
}

function typedColumn(bytes, type) {
  const buffer = bytes.buffer;
  if (type === "u8") return new Uint8Array(buffer);
  if (type === "u16") return new Uint16Array(buffer);
  if (type === "u32") return new Uint32Array(buffer);
  if (type === "f32") return new Float32Array(buffer);
  const fixed = new Int32Array(buffer), out = new Float32Array(fixed.length);
  for (let i = 0; i < fixed.length; ++i) out[i] = fixed[i] / FIXED_SCALE;
  return out;
}

// The columns of `inflated`, by name, as `layout` ([name, type, encoding]
// in order) describes them; each holds `count` values.
export function decodeColumns(inflated, layout, count) {
  const columns = {};
  let at = 0;
  for (const [name, type, encoding] of layout) {
    const width = WIDTHS[type];
    if (!width) throw new Error(`column ${name}: unknown type ${type}`);
    const size = count * width;
    if (at + size > inflated.length) throw new Error(`column ${name}: the data ends early`);
    const bytes = unshuffle(inflated.subarray(at, at + size), width);
    at += size;
    if (encoding === "delta") {
      if (width !== 4) throw new Error(`column ${name}: only 32-bit columns hold differences`);
      undelta(new Int32Array(bytes.buffer));
    }
    columns[name] = typedColumn(bytes, type);
  }
  if (at !== inflated.length) throw new Error("the data holds more than its columns");
  return columns;
}

// The flight's JSON, with its columns decoded: { header, columns }.
export async function decodeFlight(json) {
  const header = JSON.parse(json);
  const packed = header.columns;
  const inflated = await inflate(bytesOfBase64(packed.deflated));
  return { header, columns: decodeColumns(inflated, packed.layout, packed.count) };
}
