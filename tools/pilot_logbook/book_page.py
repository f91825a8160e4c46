"""The logbook page, DIR/index.html: one file that needs no server and no
network, with the rows as data and a short script that draws and sorts
them. The rows are drawn by the script rather than written as HTML so that
a sort of 5,000 rows rebuilds the table body once."""
from __future__ import annotations

import html
import json
import os
from typing import Any, Optional

HERE = os.path.dirname(os.path.realpath(__file__))


def _asset(name: str) -> str:
    with open(os.path.join(HERE, "page", name), encoding="utf-8") as f:
        return f.read()


def _script_json(value: Any) -> str:
    # Inside a <script> element nothing may close it: "</" is written escaped.
    return json.dumps(value, separators=(",", ":")).replace("</", "<\\/")


def page(book: list[dict[str, Any]], counts: dict[str, int], compared: Optional[str] = None) -> str:
    """The page; with `compared`, the build each flight was also flown with
    has a column of its own."""
    summary = (f"{len(book)} logs: {counts['passed']} passed, {counts['failed']} failed a check, "
               f"{counts['unread']} could not be read, {counts['fault']} faulted")
    if compared:
        summary += f"; each flown with {compared} too"
    return (_asset("logbook.html")
            .replace("/*STYLE*/", _asset("logbook.css"))
            .replace("<!--SUMMARY-->", html.escape(summary))
            .replace("/*ROWS*/null", _script_json(book))
            .replace("/*COMPARED*/null", _script_json(compared))
            .replace("/*SCRIPT*/", _asset("logbook.js")))
