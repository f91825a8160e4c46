// A frame's time: frames count from 0 at the flight's start, frame i at
// start + i / rate seconds. A module of its own, so that what the flight's
// data works out from its columns (events.js) can read it without a cycle.

export function timeOf(flight, frame) {
  return flight.start + frame / flight.rate;
}
