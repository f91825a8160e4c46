# Orvane View's side inside FlightGear. The bridge outside computes nothing
# here; this module only does what must happen inside the simulator:
#  1. while Orvane View is the current view, the keypad's keys go to the
#     bridge (/orvane/keys) with the plug-in's scan codes, and FlightGear's
#     own bindings of those keys do not run;
#  2. the plug-in's texts are drawn in an overlay of Orvane View's own, as
#     the host places them: the site's name high in the middle, the status
#     line low on the left; the bridge says which text stands (it keeps
#     each for as long as the host would). FlightGear's own messages stay in
#     their place at the top, apart. A marker of fixed size stands round an
#     aircraft too small to find (the bridge gives its place in pixels);
#  3. on the bridge's request (/orvane/survey), the airports around a place
#     and the terrain's height on a grid there are written to
#     $FG_HOME/Export, so that the bridge can answer the plug-in's ground
#     query at once, without asking FlightGear during the plug-in's call.

# FlightGear's key codes of the keypad, with Num Lock on (the digits and
# signs) and off (the navigation keys), to the plug-in's PC scan codes.
# With Num Lock on FlightGear cannot tell keypad digits from the top row's,
# so those reach the plug-in too while Orvane View is shown.
var scanCodes = {
    55: 0x47, 362: 0x47,   # keypad 7, Home
    56: 0x48, 357: 0x48,   # keypad 8, Up
    57: 0x49, 360: 0x49,   # keypad 9, Page Up
    45: 0x4A,              # keypad minus
    52: 0x4B, 356: 0x4B,   # keypad 4, Left
    53: 0x4C,              # keypad 5
    54: 0x4D, 358: 0x4D,   # keypad 6, Right
    43: 0x4E,              # keypad plus
    49: 0x4F, 363: 0x4F,   # keypad 1, End
    50: 0x50, 359: 0x50,   # keypad 2, Down
    51: 0x51, 361: 0x51,   # keypad 3, Page Down
    48: 0x52, 364: 0x52,   # keypad 0, Insert
    46: 0x53,              # keypad point
    42: 0x37,              # keypad star
};
var viewName = "Orvane View";
var keysKept = 16;

var orvaneShown = func {
    return getprop("/sim/current-view/name") == viewName;
}

# The newest keysKept presses as "COUNT:CODE" words: the bridge reads every
# frame and takes the words whose count it has not seen.
var passKey = func(code) {
    var count = getprop("/orvane/key-count") + 1;
    var words = split(" ", getprop("/orvane/keys") or "");
    if (words[0] == "")
        words = [];
    append(words, count ~ ":" ~ code);
    if (size(words) > keysKept)
        words = subvec(words, size(words) - keysKept);
    setprop("/orvane/keys", string.join(" ", words));
    setprop("/orvane/key-count", count);
}

var onKey = func(event) {
    var key = event.getNode("key");
    var code = key.getValue();
    if (!orvaneShown() or !contains(scanCodes, code))
        return;
    if (event.getNode("pressed").getValue())
        passKey(scanCodes[code]);
    key.setValue(-1);  # FlightGear's own binding of the key does not run
}

# The overlay's texts come as "|TEXT": a generic protocol's field is never
# empty, so "|" alone is no text.
var overlay = nil;
var textOf = func(path) {
    var value = getprop(path) or "";
    return substr(value, 0, 1) == "|" ? substr(value, 1) : "";
}

var showText = func(element, path) {
    var text = textOf(path);
    if (text == "") {
        element.hide();
    } else {
        element.setText(text);
        element.show();
    }
}

var textElement = func(group, alignment, x, y) {
    return group.createChild("text")
        .setFont("LiberationFonts/LiberationSans-Bold.ttf")
        .setFontSize(26, 1)
        .setAlignment(alignment)
        .setTranslation(x, y)
        .setColor(1, 1, 1, 1)
        .setColorFill(0, 0, 0, 0.9)
        .setPadding(6)
        .setDrawMode(canvas.Text.TEXT + canvas.Text.FILLEDBOUNDINGBOX)
        .hide();
}

# Four corners of a square round the aircraft's place, of one size
# whatever its distance, as the replay page marks a small model.
var markerElement = func(group) {
    var half = 14;
    var arm = 6;
    var path = group.createChild("path");
    foreach (var sx; [-1, 1])
        foreach (var sy; [-1, 1])
            path.moveTo(sx * half, sy * (half - arm)).lineTo(sx * half, sy * half).lineTo(sx * (half - arm), sy * half);
    return path.setColor(0, 1, 1, 1).setStrokeLineWidth(2).hide();
}

var showMarker = func {
    var x = getprop("/orvane/overlay/marker-x");
    var y = getprop("/orvane/overlay/marker-y");
    if (x == nil or y == nil or x < 0 or y < 0 or !orvaneShown()) {
        overlay.marker.hide();
    } else {
        overlay.marker.setTranslation(x, y);
        overlay.marker.show();
    }
}

var makeOverlay = func {
    var width = getprop("/sim/startup/xsize") or 800;
    var height = getprop("/sim/startup/ysize") or 600;
    var group = canvas.getDesktop().createChild("group", "orvane-overlay");
    overlay = {
        group: group,
        site: textElement(group, "center-top", width / 2, height * 0.18),
        status: textElement(group, "left-bottom", 16, height - 24),
        marker: markerElement(group),
    };
}

# Only while Orvane View is shown: another view has no Orvane texts.
var showOverlay = func {
    if (orvaneShown())
        overlay.group.show();
    else
        overlay.group.hide();
    showMarker();
}

var exportPath = func(name) {
    return getprop("/sim/fg-home") ~ "/Export/" ~ name;
}

var writeAirports = func(lat, lon, rangeNm, asked) {
    var file = io.open(exportPath("orvane-airports-" ~ asked ~ ".txt"), "w");
    foreach (var a; findAirportsWithinRange(lat, lon, rangeNm, "airport"))
        io.write(file, sprintf("%s\t%.9f\t%.9f\t%.3f\t%s\n", a.id, a.lat, a.lon, a.elevation, a.name));
    io.close(file);
}

# Heights on a grid of rows x columns posts from (south, west), steps in
# degrees; "nan" where FlightGear has no terrain loaded.
var writeTerrain = func(south, west, step_lat, step_lon, rows, columns, asked) {
    var file = io.open(exportPath("orvane-terrain-" ~ asked ~ ".txt"), "w");
    for (var r = 0; r < rows; r += 1) {
        var line = [];
        for (var c = 0; c < columns; c += 1) {
            var info = geodinfo(south + r * step_lat, west + c * step_lon);
            append(line, info == nil ? "nan" : sprintf("%.3f", info[0]));
        }
        io.write(file, string.join(" ", line) ~ "\n");
    }
    io.close(file);
}

var survey = func {
    var s = props.globals.getNode("/orvane/survey");
    var asked = s.getValue("asked");
    writeAirports(s.getValue("latitude-deg"), s.getValue("longitude-deg"), s.getValue("range-nm"), asked);
    writeTerrain(s.getValue("south-deg"), s.getValue("west-deg"), s.getValue("step-lat-deg"),
                 s.getValue("step-lon-deg"), s.getValue("rows"), s.getValue("columns"), asked);
    s.setValue("done", asked);
}

# The bridge asks for Orvane View by counting /orvane/show-view up.
var showView = func {
    forindex (var i; view.views)
        if (view.views[i].getValue("name") == viewName)
            setprop("/sim/current-view/view-number", i);
}

# The bridge writes every field every frame: these listeners run only when
# a count changes (the listener type 0).
var main = func(addon) {
    setlistener("/devices/status/keyboard/event", onKey);
    makeOverlay();
    setlistener("/orvane/overlay/site", func showText(overlay.site, "/orvane/overlay/site"), 0, 0);
    setlistener("/orvane/overlay/status", func showText(overlay.status, "/orvane/overlay/status"), 0, 0);
    setlistener("/orvane/overlay/marker-x", showMarker, 0, 0);
    setlistener("/orvane/overlay/marker-y", showMarker, 0, 0);
    setlistener("/sim/current-view/name", showOverlay, 0, 0);
    setlistener("/orvane/survey/asked", survey, 0, 0);
    setlistener("/orvane/show-view", showView, 0, 0);
    logprint(LOG_INFO, "Orvane View: add-on loaded");
}
