// What tools/render-video makes of its options and of the flight, in node
// alone: which page frame each video frame shows, and the mistakes it
// refuses before it draws anything.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseSize, parseTime, framePlan, OptionError } from "../../tools/page_capture/video_plan.mjs";

const at30 = { start: 0, rate: 30, frameCount: 4500 };

test("each video frame shows the page's frame on screen at its time, at the flight's rate or another", () => {
  const cases = [
    // flight, from, to, the frames expected (all of them, or the first few and the count)
    [at30, 19.5, 20.5, { first: [585, 586, 587], last: 614, count: 30 }],
    [at30, null, null, { first: [0, 1, 2], last: 4499, count: 4500 }],
    // A flight of 10 frames a second: each shown three times.
    [{ start: 0, rate: 10, frameCount: 100 }, 1, 2, { first: [10, 10, 10, 11, 11, 11], last: 19, count: 30 }],
    // One of 60: every other frame.
    [{ start: 0, rate: 60, frameCount: 600 }, 0, 1, { first: [0, 2, 4], last: 58, count: 30 }],
    // A flight whose clock starts late, and a start between two frames.
    [{ start: 100, rate: 30, frameCount: 300 }, 100.1, 101, { first: [3, 4, 5], last: 29, count: 27 }],
    // The last moment of the flight shows its last frame.
    [at30, 149.9, null, { first: [4497, 4498, 4499], last: 4499, count: 3 }],
  ];
  for (const [flight, from, to, want] of cases) {
    const plan = framePlan(flight, from, to);
    const what = `${JSON.stringify(flight)} from ${from} to ${to}`;
    assert.equal(plan.frames.length, want.count, what);
    assert.deepEqual(Array.from(plan.frames.subarray(0, want.first.length)), want.first, what);
    assert.equal(plan.frames[plan.frames.length - 1], want.last, what);
    assert.ok(plan.frames.every((f, k) => k === 0 || f >= plan.frames[k - 1]), `${what}: in order`);
  }
});

test("spans, sizes and times it refuses, each with what is wrong", () => {
  const cases = [
    [() => framePlan(at30, 150, null), /--from 150 is outside the flight: the flight runs from 0 to 150 s/],
    [() => framePlan(at30, -1, null), /--from -1 is outside the flight/],
    [() => framePlan(at30, null, 150.5), /--to 150.5 is outside the flight/],
    [() => framePlan(at30, 20, 20), /--to 20 is not after --from 20/],
    [() => framePlan(at30, 20, 20.01), /less than one frame of the video \(1\/30 s\)/],
    [() => parseSize("1280x721"), /both sides must be even/],
    [() => parseSize("100x100"), /outside 160x90 to 3840x2160/],
    [() => parseSize("4000x2000"), /outside 160x90 to 3840x2160/],
    [() => parseSize("1280*720"), /not WIDTHxHEIGHT in pixels/],
    [() => parseTime("12s", "--from"), /--from '12s' is not a time in seconds/],
    [() => parseTime("", "--to"), /--to '' is not a time in seconds/],
  ];
  for (const [call, message] of cases) assert.throws(call, (e) => e instanceof OptionError && message.test(e.message), String(message));
  assert.deepEqual(parseSize("1920x1080"), { width: 1920, height: 1080 });
  assert.equal(parseTime("812.5", "--from"), 812.5);
  assert.equal(parseTime(".5", "--from"), 0.5);
});
