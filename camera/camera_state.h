// The site camera: where it stands, where it looks, and how the keypad steers it.
//
// The camera watches the user's aircraft from the site nearest to it. It stands
// on the line from the site's reference position toward the aircraft, at the
// fraction `zoom` of the way, and its height follows one of two modes. When
// the aircraft is 2100 or more from the site in either horizontal coordinate,
// the camera hangs 7500 above the site instead, looking straight down.
//
// All of its state is one module-wide record, zero at load and never saved.
// The host calls in one entry point at a time, so nothing here is guarded.
#pragma once

#include "host/host_services.h"

// heightMode 1 is elevated; every other value is ground mode.
constexpr int32_t kHeightElevated = 1;
constexpr int32_t kHeightGround = 0;

struct CameraState {
    double zoom;            // fraction of the way from site to aircraft, in [-2, 1)
    int32_t heightMode;     // kHeightElevated or ground
    double heightOffset;    // added, with 5, to the aircraft's altitude when elevated
    double lastHeading;     // radians, from the latest near placement
    void* liveInstance;     // instance block of the live camera object, or null
    SiteRecord site;        // as the latest update (or ClearSiteRecord) left it
    char statusText[24];    // the latest status line; the host may keep pointing at it

    // Scratch of one update. The host is handed their addresses, so they live
    // here rather than on the stack.
    ObjectRef userRef;
    Position userPosition;
    uint8_t siteExtra[8];
    Position sitePosition;
    double delta0;
    double delta1;
    Position cameraPosition;  // before the ground check
    float distance;
};

extern CameraState cameraState;

// Placement callback. Places and aims the camera for the object's update and
// writes the position into positionOut; a near placement also sets the third
// double of secondaryOut to 0. An object without an instance block gets
// nothing: no host call and no output. The second and third arguments are the
// host's and are not read.
void HOST_CALL UpdateCamera(HostObject* object, uint32_t second, uint32_t third,
                            Position* positionOut, double* secondaryOut);

// Key callback. While the plug-in's camera is live and active, applies the key
// (scan-code set 1, numeric keypad) when word is 1, shows the status line, and
// answers 1 for a handled key. Otherwise answers 0 and shows nothing.
int32_t HOST_CALL HandleKey(int32_t code, int32_t word);

// Shows the name of the site the latest update found (empty before any), with
// the number 10 the host expects for a site's name. Both the far placement and
// keypad 7 show it.
void showSiteName(CameraState* s);

// Writes "zoom : <zoom to two decimals> - pos : <up|do>" into a buffer of
// `size` bytes, always terminated. The decimal separator is a point whatever
// the process's locale, and the digits are those of C's "%.2f".
void formatStatusLine(char* buffer, size_t size, double zoom, int32_t heightMode);
