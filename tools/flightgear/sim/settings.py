"""FlightGear's command line for Orvane View: the light set of settings.

Under Mesa's software renderer one thread draws everything, so the frame rate
is set by how much is drawn: with stock settings it is about one frame a
second. These settings keep the scenery, the aircraft and the sky, and turn
off what costs most and shows least.
"""
from __future__ import annotations

__all__ = ["LIGHT_SETTINGS", "fgfs_arguments"]

LIGHT_SETTINGS = [
    "--disable-sound",
    "--disable-ai-traffic",
    "--prop:/sim/ai/enabled=false",
    "--disable-real-weather-fetch",
    "--disable-clouds3d",
    # No cloud layer either: far mode's camera hangs 7500 m above the site,
    # above the default weather's layers (scattered at 4100 ft, few at
    # 20000), and must see the ground and the aircraft. --disable-clouds
    # alone leaves the layers drawn; a clear sky's weather report has none.
    "--disable-clouds",
    "--metar=XXXX 012345Z 00000KT 30SM SKC 20/10 Q1013",
    "--disable-random-objects",
    "--disable-random-vegetation",
    "--disable-random-buildings",
    "--disable-specular-highlight",
    "--disable-horizon-effect",
    "--disable-distance-attenuation",
    "--prop:/sim/rendering/shaders/quality-level=0",
    "--prop:/sim/rendering/shadows/enabled=false",
    "--prop:/sim/rendering/multi-samples=0",
    "--texture-filtering=1",
    "--fog-fastest",
    "--visibility-miles=20",
    "--timeofday=noon",
    "--prop:/sim/menubar/visibility=false",
    "--disable-hud",
    "--disable-splash-screen",
    "--disable-terrasync",
    "--disable-fgcom",
    "--ignore-autosave",
]


def fgfs_arguments(*, aircraft: str, airport: str, geometry: str, addon: str, data: str,
                   ports: dict[str, int], scripted: bool, hz: int = 120,
                   position: tuple[float, float] | None = None) -> list[str]:
    """The whole command line. ports: "out" (the bridge's, FlightGear sends
    to it), "in" and "fdm" (FlightGear's, it listens on them); every channel
    on 127.0.0.1. scripted: the null flight model, fed over the native-FDM
    socket, instead of the aircraft's own. position: latitude and longitude
    to start at, in place of the airport."""
    place = [f"--airport={airport}"] if position is None else [f"--lat={position[0]:.9f}", f"--lon={position[1]:.9f}"]
    args = ["/usr/games/fgfs", f"--aircraft={aircraft}", *place,
            f"--geometry={geometry}", f"--addon={addon}", f"--data={data}", "--log-level=info"]
    args += LIGHT_SETTINGS
    # Inputs first: FlightGear serves its channels in this order in each
    # frame, so the packet it sends out tells what it took in that frame.
    if scripted:
        args += ["--fdm=null", f"--native-fdm=socket,in,{hz},127.0.0.1,{ports['fdm']},udp"]
    args += [f"--generic=socket,in,{hz},127.0.0.1,{ports['in']},udp,orvane-in",
             f"--generic=socket,out,{hz},127.0.0.1,{ports['out']},udp,orvane-out"]
    return args
