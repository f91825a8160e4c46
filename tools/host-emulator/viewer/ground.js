// The ground of the flight's world: the scenario's flat elevation with its
// hills added, as the host emulator has it. Everything that draws the ground
// or asks for its height goes through here, so that a terrain grid needs
// only another height source and another mesh.

// A hill's height at `distance` from its centre: half a cosine wave, as the
// host's ground has it.
export function hillHeight(hill, distance) {
  const [, , radius, height] = hill;
  return distance >= radius ? 0 : height * 0.5 * (1 + Math.cos(Math.PI * distance / radius));
}

export function groundAt(flight, h0, h1) {
  let g = flight.groundElevation;
  for (const hill of flight.hills) g += hillHeight(hill, Math.hypot(h0 - hill[0], h1 - hill[1]));
  return g;
}
