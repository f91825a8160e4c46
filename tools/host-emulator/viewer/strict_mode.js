// Whether the page's code runs strict: a plain function called without a
// receiver sees `this` undefined there, where sloppy code sees the window.
export function runsStrict() {
  return (function () { return this; })() === undefined;
}
