// Numbers as the page writes them for people.

export function fixed(value, digits) {
  return Number.isFinite(value) ? value.toFixed(digits) : String(value);
}

// A distance or coordinate with thousands separated: "11,496".
export function grouped(value) {
  if (!Number.isFinite(value)) return String(value);
  const whole = Math.round(value);
  const digits = String(Math.abs(whole)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return whole < 0 ? `\u2212${digits}` : digits;
}

// A distance: to a tenth while small, in whole units with thousands
// separated once large.
export function distanceText(value) {
  return Number.isFinite(value) && Math.abs(value) < 100 ? value.toFixed(1) : grouped(value);
}
