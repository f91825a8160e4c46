// The progress of a long job on standard error: a bar redrawn in place on
// a terminal; elsewhere (a log, a pipe) a line at every tenth, so that a
// log holds ten lines and not a hundred thousand.
const WIDTH = 30;

function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
  return (h ? `${h}:${String(m).padStart(2, "0")}` : String(m)) + `:${String(r).padStart(2, "0")}`;
}

export function progressBar(label, total, stream = process.stderr) {
  const began = Date.now();
  const terminal = Boolean(stream.isTTY);
  let shownTenth = 0, shownAt = 0;
  return {
    // `done` of `total` finished.
    update(done) {
      const tenth = Math.floor((10 * done) / total);
      const now = Date.now();
      if (terminal) {
        if (done < total && now - shownAt < 100) return;
        shownAt = now;
        const filled = Math.round((WIDTH * done) / total);
        const left = done > 0 ? ((now - began) / 1000) * (total - done) / done : 0;
        stream.write(`\r${label} [${"#".repeat(filled)}${".".repeat(WIDTH - filled)}] ` +
          `${String(Math.floor((100 * done) / total)).padStart(3)}%  ${done} of ${total}` +
          (done > 0 && done < total ? `  ${clock(left)} left ` : "           "));
      } else if (tenth > shownTenth) {
        shownTenth = tenth;
        stream.write(`${label}: ${tenth * 10}%, ${done} of ${total}\n`);
      }
    },
    // Ends the bar's line on a terminal, whatever happened.
    end() {
      if (terminal) stream.write("\n");
    },
  };
}
