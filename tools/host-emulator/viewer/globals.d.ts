// What the page's modules find in the browser beside themselves, for the
// type check (tsc --checkJs): uPlot, from its own script element, with the
// types it ships; the test hook the page puts on the window; and
// Uint8Array.fromBase64, where the browser has it. Nothing here is bundled.

declare const uPlot: typeof import("uplot").default;

interface Window {
  orvane: unknown;
}

interface Uint8ArrayConstructor {
  fromBase64?(text: string): Uint8Array;
}
