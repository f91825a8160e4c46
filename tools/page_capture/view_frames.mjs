// The camera view's frames of a replay page as images, in order, drawn
// through the page's test hook: what tools/render-video encodes, and what
// its benchmark writes to files for ffmpeg to encode alone.
//
// The frames are JPEG at a quality of 0.95: taking a frame out of the
// browser costs more than drawing it, by the bytes, and a PNG of a view
// full of ground grid is four times the size, for a difference that the
// video's own encoding leaves out. Several tabs of one page draw batches
// side by side, each in a renderer process of its own.

export const IMAGE = { type: "image/jpeg", quality: 0.95, ffmpegCodec: "mjpeg", extension: "jpg" };

// Frames drawn in one call into a page: fewer calls, while a batch's
// images are still small beside the pipe's buffers.
const BATCH = 10;

// Calls `take(image, k)` for the k-th of `frames` (the page's frame numbers)
// in turn, awaiting each; `pages` (tabs of the same page, each laid out the
// same) draw the batches after it meanwhile, one each.
export async function eachViewImage(pages, frames, take) {
  const batches = Math.ceil(frames.length / BATCH);
  // A batch drawn ahead fails on its own when the browser goes (the run
  // stopped meanwhile): that is told when it is awaited, not before.
  const draw = (b) => {
    const images = pages[b % pages.length].evaluate((batch, type, quality) => window.orvane.viewImages(batch, type, quality),
      Array.from(frames.subarray(b * BATCH, (b + 1) * BATCH)), IMAGE.type, IMAGE.quality);
    images.catch(() => {});
    return images;
  };
  const drawing = [];
  let asked = 0;
  const askAhead = () => {
    while (asked < batches && drawing.length < pages.length) drawing.push(draw(asked++));
  };
  askAhead();
  for (let b = 0; b < batches; ++b) {
    const images = await drawing.shift();
    askAhead();
    for (const [i, url] of images.entries()) await take(Buffer.from(url.slice(url.indexOf(",") + 1), "base64"), b * BATCH + i);
  }
}
