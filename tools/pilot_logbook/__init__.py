"""The logbook: many flight logs imported, flown and gathered on one page."""
