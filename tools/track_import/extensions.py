"""The formats the importer knows a log by from its file's ending; any
other gpsbabel format through --format. Apart from the readers, which load
large libraries, so that the logbook can tell logs in a folder from other
files at once."""

FORMAT_OF_EXTENSION = {
    ".igc": "igc",
    ".gpx": "gpx",
    ".kml": "kml",
    ".nmea": "nmea",
    ".nma": "nmea",
    ".tcx": "gtrnctr",
    ".fit": "garmin_fit",
    ".csv": "csv",
    ".srt": "dji-srt",
}
