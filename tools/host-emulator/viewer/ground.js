// The ground of the flight's world: the terrain's height where the page's
// copy of it has one (bilinear between its posts), else the scenario's flat
// elevation, with its hills added, as the host emulator has it. Everything
// that draws the ground or asks for its height goes through here.

// A hill's height at `distance` from its centre: half a cosine wave, as the
// host's ground has it.
export function hillHeight(hill, distance) {
  const [, , radius, height] = hill;
  return distance >= radius ? 0 : height * 0.5 * (1 + Math.cos(Math.PI * distance / radius));
}

// The bilinear height of the four posts around (h0, h1); `outside` beyond
// the grid.
export function terrainHeightAt(t, h0, h1, outside) {
  const x = (h0 - t.origin0) / t.spacing, y = (h1 - t.origin1) / t.spacing;
  if (!(x >= 0 && y >= 0 && x <= t.columns - 1 && y <= t.rows - 1)) return outside;
  const c = Math.min(Math.floor(x), t.columns - 2), r = Math.min(Math.floor(y), t.rows - 2);
  const fx = x - c, fy = y - r, at = r * t.columns + c, h = t.heights;
  return (h[at] * (1 - fx) + h[at + 1] * fx) * (1 - fy) + (h[at + t.columns] * (1 - fx) + h[at + t.columns + 1] * fx) * fy;
}

export function groundAt(flight, h0, h1) {
  let g = flight.terrain ? terrainHeightAt(flight.terrain, h0, h1, flight.groundElevation) : flight.groundElevation;
  for (const hill of flight.hills) g += hillHeight(hill, Math.hypot(h0 - hill[0], h1 - hill[1]));
  return g;
}
