"""The plug-in's texts as the host shows them: by the number given with
each, the site's name (10) high in the middle and the status line (1) low
on the left; the latest of each number replaces the one before it and
stands for HOLD seconds of the flight's clock, as the replay page shows
them."""
from __future__ import annotations

from dataclasses import dataclass, field

__all__ = ["HOLD", "SITE_NAME", "ShownTexts"]

HOLD = 4.0  # seconds of the flight's clock that a text stands
SITE_NAME = 10  # the number the plug-in gives with the site's name; any other is a status line


@dataclass
class ShownTexts:
    latest: dict[bool, tuple[str, float]] = field(default_factory=dict)  # is the site's name -> (text, since)

    def show(self, t: float, texts: tuple[tuple[int, str], ...]) -> tuple[str, str]:
        """The frame at time t showed `texts` (number, text), in their
        order: the site's text and the status text that stand now, each ""
        when none does."""
        for number, text in texts:
            self.latest[number == SITE_NAME] = (text, t)
        standing = {is_site: text for is_site, (text, since) in self.latest.items() if t - since < HOLD}
        return standing.get(True, ""), standing.get(False, "")
