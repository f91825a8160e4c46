// The square around a site beyond which the plug-in places its camera far:
// 7500 above the site, looking straight down. The aircraft is beyond it when
// either horizontal difference from the site reaches 2100.

export const FAR_HALF_SIDE = 2100;
export const FAR_HEIGHT = 7500;

export function farSquareOf(site) {
  return { low0: site.h0 - FAR_HALF_SIDE, high0: site.h0 + FAR_HALF_SIDE,
           low1: site.h1 - FAR_HALF_SIDE, high1: site.h1 + FAR_HALF_SIDE };
}

// Is the point (h0, h1) on or beyond the site's square?
export function beyondFarSquare(site, h0, h1) {
  return Math.abs(h0 - site.h0) >= FAR_HALF_SIDE || Math.abs(h1 - site.h1) >= FAR_HALF_SIDE;
}
