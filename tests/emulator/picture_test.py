#!/usr/bin/env python3
"""Reads the pictures that the emulator draws and checks that a reader can read
them: no text covers another text or a drawn track, every text lies inside the
figure, the parts of the figure stand where they stand in every flight, each
change of nearest site is marked with the new site's name and the time and
breaks the camera's lines, and the tolerance label sits on its band.

The room of a text is reckoned from its font size and its characters, at a
width per character that no sans-serif font exceeds on average (digits and
capitals included): 0.64 of the size, 0.70 for bold. The files of each flight
are found through its JSON summary."""
import concurrent.futures
import csv
import math
import os
import re
import unittest
import xml.etree.ElementTree as ElementTree

from emulator_harness import EMULATOR, WORK, Emulator, options, run

SVG = "{http://www.w3.org/2000/svg}"
CHAR_WIDTH, BOLD_CHAR_WIDTH = 0.64, 0.70
ASCENT, DESCENT = 0.8, 0.22
TRACKS = {"air", "cam", "gnd", "perr", "herr"}
HEADINGS = ["Top view: the whole flight", "Top view: where the camera was near", "Side view over time: altitude",
            "Aim check: the plug-in's angles minus the direction to the aircraft (rad)"]


# Only the aircraft far from its one site: no near frame at all.
ALWAYS_FAR = """title Always far
site 0 0 10 Distant Field
waypoint 0 -9000 3000 800
waypoint 30 -6000 2500 700
key 5 KP6
"""


def styles(root):
    """Font size and weight by class, from the picture's style sheet."""
    sheet = "".join(e.text or "" for e in root.iter(SVG + "style"))
    rules = {}
    for selector, body in re.findall(r"([^{}]+)\{([^}]*)\}", sheet):
        declarations = dict(d.split(":", 1) for d in body.split(";") if ":" in d)
        for name in selector.split(","):
            rules.setdefault(name.strip(), {}).update(declarations)
    return rules


def font_of(element, rules):
    size = float(rules["text"]["font-size"].rstrip("px"))
    bold = rules["text"].get("font-weight") == "bold"
    for name in (element.get("class") or "").split():
        rule = rules.get("." + name, {})
        if "font-size" in rule:
            size = float(rule["font-size"].rstrip("px"))
        if "font-weight" in rule:
            bold = rule["font-weight"] == "bold"
    return size, bold


def text_boxes(root, rules=None):
    rules = rules or styles(root)
    boxes = []
    for element in root.iter(SVG + "text"):
        content = "".join(element.itertext())
        size, bold = font_of(element, rules)
        width = len(content) * size * (BOLD_CHAR_WIDTH if bold else CHAR_WIDTH)
        x, y = float(element.get("x")), float(element.get("y"))
        anchor = element.get("text-anchor", "start")
        left = x if anchor == "start" else x - width if anchor == "end" else x - width / 2
        boxes.append((content, (left, y - ASCENT * size, left + width, y + DESCENT * size)))
    return boxes


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def segment_meets_box(p, q, box):
    """Does the segment p-q pass through the box?"""
    return clipped(p, q, box) is not None


def clip_rects(root):
    rects = {}
    for clip in root.iter(SVG + "clipPath"):
        r = clip.find(SVG + "rect")
        x, y = float(r.get("x")), float(r.get("y"))
        rects[clip.get("id")] = (x, y, x + float(r.get("width")), y + float(r.get("height")))
    return rects


def clipped(p, q, box):
    """The part of the segment p-q inside the box, or None (Liang-Barsky)."""
    (x0, y0), (x1, y1) = p, q
    dx, dy = x1 - x0, y1 - y0
    low, high = 0.0, 1.0
    for pk, qk in ((-dx, x0 - box[0]), (dx, box[2] - x0), (-dy, y0 - box[1]), (dy, box[3] - y0)):
        if pk == 0:
            if qk < 0:
                return None
            continue
        r = qk / pk
        if pk < 0:
            low = max(low, r)
        else:
            high = min(high, r)
    if low > high:
        return None
    return (x0 + low * dx, y0 + low * dy), (x0 + high * dx, y0 + high * dy)


def track_segments(root, classes):
    """(class, p, q) of every drawn track, clipped where the picture clips it."""
    rects = clip_rects(root)
    clip_of = {}
    for g in root.iter(SVG + "g"):
        found = re.search(r"url\(#(\w+)\)", g.get("clip-path") or "")
        if found:
            for e in g.iter(SVG + "polyline"):
                clip_of[id(e)] = rects[found.group(1)]
    out = []
    for element in root.iter(SVG + "polyline"):
        if set((element.get("class") or "").split()) & classes:
            points = [tuple(map(float, p.split(","))) for p in element.get("points").split()]
            clip = clip_of.get(id(element))
            for p, q in zip(points, points[1:]):
                part = (p, q) if clip is None else clipped(p, q, clip)
                if part is not None:
                    out.append((element.get("class"), part[0], part[1]))
    return out


def clip_groups(root):
    """The polylines inside each clipped group, by the clip's name."""
    groups = {}
    for g in root.iter(SVG + "g"):
        found = re.search(r"url\(#(\w+)\)", g.get("clip-path") or "")
        if found:
            groups[found.group(1)] = [e for e in g.iter(SVG + "polyline")]
    return groups


class Pictures(unittest.TestCase):
    pictures = {}  # name -> (root, trace rows)

    @classmethod
    def setUpClass(cls):
        emulator = Emulator(options)
        runs = [(os.path.splitext(os.path.basename(s))[0], s, options.dll, []) for s in options.scenario]
        far = os.path.join(options.work, "always-far.scn")
        with open(far, "w") as f:
            f.write(ALWAYS_FAR)
        runs.append(("always-far", far, options.dll, []))
        runs.append(("careless", options.scenario[0], options.careless_dll, []))
        runs.append(("tolerance", options.scenario[0], options.dll, ["--aim-tolerance", "0.05"]))
        cls.failures = []

        def fly(run):
            name, scenario, dll, extra = run
            svg = os.path.join(options.work, name + ".svg")
            trace = os.path.join(options.work, name + ".csv")
            html = os.path.join(options.work, name + ".html")
            return emulator.fly([scenario, "--dll", dll, "--svg", svg, "--trace", trace, "--html", html] + extra,
                                os.path.join(options.work, name + ".json"))
        # Four flights at a time, each into files of its own.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            flown = list(pool.map(fly, runs))
        for (name, _, _, _), (result, report) in zip(runs, flown):
            if result.returncode not in (0, 4) or report is None or report["exitStatus"] != result.returncode:
                cls.failures.append(f"{name}: exit {result.returncode}: {result.stderr}")
                continue
            with open(report["outputs"]["trace"], newline="") as f:
                rows = list(csv.DictReader(f))
            cls.pictures[name] = (ElementTree.parse(report["outputs"]["picture"]).getroot(), rows)

    def test_every_run_drew_a_picture(self):
        self.assertEqual(self.failures, [])

    def test_no_text_covers_another_and_all_lie_inside_the_figure(self):
        for name, (root, _) in self.pictures.items():
            with self.subTest(name):
                width, height = float(root.get("width")), float(root.get("height"))
                boxes = text_boxes(root)
                self.assertGreater(len(boxes), 30)
                # A text in a clipped group must not be cut by its clip.
                rects = clip_rects(root)
                for g in root.iter(SVG + "g"):
                    found = re.search(r"url\(#(\w+)\)", g.get("clip-path") or "")
                    if found:
                        clip = rects[found.group(1)]
                        for text, box in text_boxes(g, styles(root)):
                            self.assertTrue(clip[0] <= box[0] and box[2] <= clip[2] and clip[1] <= box[1] and
                                            box[3] <= clip[3], f"{text!r} at {box} is cut by its view {clip}")
                for i, (text, box) in enumerate(boxes):
                    self.assertTrue(0 <= box[0] and box[2] <= width and 0 <= box[1] and box[3] <= height,
                                    f"{text!r} at {box} leaves the figure {width} x {height}")
                    for other, other_box in boxes[i + 1:]:
                        self.assertFalse(overlap(box, other_box), f"{text!r} {box} covers {other!r} {other_box}")

    def test_no_text_covers_a_track(self):
        for name, (root, _) in self.pictures.items():
            with self.subTest(name):
                boxes = text_boxes(root)
                cell = 50.0
                buckets = {}
                for text, box in boxes:
                    for cx in range(int(box[0] // cell), int(box[2] // cell) + 1):
                        for cy in range(int(box[1] // cell), int(box[3] // cell) + 1):
                            buckets.setdefault((cx, cy), []).append((text, box))
                for cls, p, q in track_segments(root, TRACKS):
                    near = set()
                    for cx in range(int(min(p[0], q[0]) // cell), int(max(p[0], q[0]) // cell) + 1):
                        for cy in range(int(min(p[1], q[1]) // cell), int(max(p[1], q[1]) // cell) + 1):
                            near.update(buckets.get((cx, cy), []))
                    for text, box in near:
                        self.assertFalse(segment_meets_box(p, q, box), f"the {cls} track {p}-{q} crosses {text!r}")

    def test_the_same_layout_for_every_flight(self):
        places = {}
        for name, (root, _) in self.pictures.items():
            found = {"".join(e.itertext()): (e.get("x"), e.get("y")) for e in root.iter(SVG + "text")}
            for heading in HEADINGS:
                self.assertIn(heading, found, name)
                places.setdefault(heading, {})[name] = found[heading]
        for heading, where in places.items():
            self.assertEqual(len(set(where.values())), 1, f"{heading!r} stands at {where}")

    def test_changes_of_nearest_site_are_marked_and_break_the_camera_lines(self):
        seen_a_switch = False
        for name, (root, rows) in self.pictures.items():
            with self.subTest(name):
                placed = [r for r in rows if r["placement"] in ("near", "far")]
                switches = [(float(b["t"]), b["site"]) for a, b in zip(placed, placed[1:]) if a["site"] != b["site"]]
                seen_a_switch = seen_a_switch or bool(switches)
                labels = ["".join(e.itertext()) for e in root.iter(SVG + "text") if e.get("class") == "switchtext"]
                marks = [e for e in root.iter(SVG + "path") if e.get("class") == "switchmark"]
                # The legend's sample is one more mark.
                self.assertGreaterEqual(len(marks), min(len(switches), 30) + 1)
                for t, site in switches[:30]:
                    wanted = f", {t:.1f} s"
                    matching = [l for l in labels if l.startswith("\u2192 ") and l.endswith(wanted) and
                                site.startswith(l[2:-len(wanted)].rstrip("\u2026"))]
                    # Top views (the whole one at least), side view and aim check.
                    self.assertGreaterEqual(len(matching), 3, f"{site} at {t}: {labels}")
                # In the time panels no camera line runs across a switch.
                t0, t1 = float(rows[0]["t"]), float(rows[-1]["t"])
                period = (t1 - t0) / (len(rows) - 1) if len(rows) > 1 else 1
                span = t1 + period - t0
                groups = clip_groups(root)
                in_views = set(map(id, groups.get("topwhole", []) + groups.get("topnear", [])))
                for element in root.iter(SVG + "polyline"):
                    if element.get("class") not in ("cam", "perr", "herr") or id(element) in in_views:
                        continue
                    xs = [float(p.split(",")[0]) for p in element.get("points").split()]
                    for t, _ in switches:
                        # Points are written to 0.1 px and frames may lie closer than that: a
                        # line that ends at the frame before the switch can round onto it. A
                        # line runs across only if it holds points clearly on both sides.
                        at = 80 + (t - t0) / span * 880
                        self.assertFalse(min(xs) < at - 0.1 and max(xs) > at + 0.1,
                                         f"a {element.get('class')} line runs across the switch at {t}")
                if switches:
                    cams = [e for e in groups.get("topnear", []) if e.get("class") == "cam"]
                    self.assertGreaterEqual(len(cams), 2, "the near view's camera track is broken at a switch")
        self.assertTrue(seen_a_switch, "some scenario changes its nearest site")

    def test_the_tolerance_is_labelled_at_its_band_and_the_zero_tick_reads_0(self):
        for name, (root, _) in self.pictures.items():
            with self.subTest(name):
                tolerance = "0.05" if name == "tolerance" else "0.001"
                bands = [e for e in root.iter(SVG + "rect") if e.get("class") == "tol" and e.get("width") == "880"]
                boxes = text_boxes(root)
                labels = [(t, b) for t, b in boxes if t.startswith("\u00b1")]
                self.assertEqual(len(bands), 2, "a band in each aim panel")
                self.assertEqual([t for t, _ in labels], ["\u00b1" + tolerance] * 2)
                for band, (_, box) in zip(bands, labels):
                    top, height = float(band.get("y")), float(band.get("height"))
                    self.assertLess(abs((box[1] + box[3]) / 2 - top), 2.0, f"label {box}, band's edge at {top}")
                    zero = top + height / 2
                    zeros = [b for t, b in boxes if t == "0" and b[2] <= 80 and abs((b[1] + b[3]) / 2 - zero) < 2.0]
                    # Room for both once the band is wide enough to part them.
                    self.assertEqual(len(zeros), 1 if height >= 24 else len(zeros), f"the zero tick at {zero}")
                    self.assertTrue(height < 24 or zeros, f"the zero tick at {zero} reads nothing")

    def test_each_change_of_nearest_site_is_a_line_across_every_time_panel(self):
        for name, (root, rows) in self.pictures.items():
            with self.subTest(name):
                placed = [r for r in rows if r["placement"] in ("near", "far")]
                switches = [float(b["t"]) for a, b in zip(placed, placed[1:]) if a["site"] != b["site"]][:30]
                t0, t1 = float(rows[0]["t"]), float(rows[-1]["t"])
                period = (t1 - t0) / (len(rows) - 1) if len(rows) > 1 else 1
                span = t1 + period - t0
                lines = [e for e in root.iter(SVG + "line") if e.get("class") == "switch" and e.get("x1") == e.get("x2")]
                for t in switches:
                    at = 80 + (t - t0) / span * 880
                    across = [e for e in lines if abs(float(e.get("x1")) - at) < 0.6 and
                              abs(float(e.get("y2")) - float(e.get("y1"))) > 100]
                    # The side view and the two aim panels.
                    self.assertGreaterEqual(len(across), 3, f"the change at {t} s is not marked in every time panel")

    def test_a_failed_check_and_a_failed_verdict_are_red_and_nothing_else_is(self):
        def red(element, rules):
            fill = "#222"
            for name in ["text"] + ["." + c for c in (element.get("class") or "").split()]:
                fill = rules.get(name, {}).get("fill", fill)
            digits = fill[1:] if len(fill) == 7 else "".join(c + c for c in fill[1:])
            r, g, b = (int(digits[i:i + 2], 16) for i in (0, 2, 4))
            return r >= 0xc0 and g < 0x40 and b < 0x40
        shown = {}
        for name, (root, _) in self.pictures.items():
            rules = styles(root)
            shown[name] = [(e.text, red(e, rules)) for e in root.iter(SVG + "text")
                           if (e.text or "").startswith(("check ", "verdict: "))]
            with self.subTest(name):
                self.assertEqual(len(shown[name]), 5)
                for text, is_red in shown[name]:
                    self.assertEqual(is_red, "FAILED" in text or "FAIL," in text, text)
        # The careless plug-in misaims and keeps its block: both checks fail, and the verdict.
        self.assertEqual([t.split(":")[0] for t, is_red in shown["careless"] if is_red], ["check aim", "check blocks", "verdict"])


if __name__ == "__main__":
    run(EMULATOR + [
        ("--careless-dll", "the careless plug-in"),
        ("--scenario", "the first is flown also by the careless plug-in", {"action": "append"}),
        WORK,
    ])
