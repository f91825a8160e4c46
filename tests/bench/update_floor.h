// The floor under each timed case: the least work that the plug-in's contract
// asks of an update or a key event, written apart from the plug-in. It makes
// the same host calls, reached the same way (through a copy of the host's
// table), with the same arithmetic written out in line and the same results,
// and is called by the host's signatures, as the plug-in's callbacks are.
//
// What a floor update holds: the null-instance test; the three host calls for
// the aircraft and its site; both horizontal differences and the far test on
// both axes. Far: the position 7500 above the site, the straight-down view at
// the last heading, the site's name. Near: the camera on the line at `zoom`,
// its height in either mode, the heading by atan2, the host's distance, the
// pitch as atan2(q, 1) (the routine the plug-in takes for both angles, so
// that every Windows gives the same bits) behind the zero-distance guard, the
// view angles, the third secondary value and the ground check.
//
// What a floor key event holds: the live-camera and active-camera tests, the
// key table as a switch over its nine codes with every effect, and the status
// line formatted from the settings as they now stand (status_floor.h), shown
// with its number.
//
// What it leaves out is the plug-in's own choice: its forwarders to the host
// (the floor calls the table's slots in line), its state record's scratch
// copies, its table search for keys, its way of building text.
#pragma once

#include "host/host_services.h"

struct FloorState {
    double zoom;
    int32_t heightMode;  // 1 is elevated
    double heightOffset;
    double lastHeading;
    void* liveInstance;
    SiteRecord site;
    char statusText[24];
    ObjectRef userRef;
    Position userPosition;
    uint8_t siteExtra[8];
    Position cameraPosition;
    float distance;
};

extern FloorState floorState;

void keepFloorServices(const HostServices* services);

// Same signatures and results as UpdateCamera and HandleKey.
void HOST_CALL floorUpdateCamera(HostObject* object, uint32_t second, uint32_t third, Position* positionOut,
                                 double* secondaryOut);
int32_t HOST_CALL floorHandleKey(int32_t code, int32_t word);
