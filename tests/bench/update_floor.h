// The floor under each timed case: the same host calls, reached the same way
// (through a copy of the host's table), with the same arithmetic written out
// in line, and nothing else: no state record, no checks, no formatting. What
// the plug-in costs above this is its own.
#pragma once

#include "host/host_services.h"

struct FloorState {
    ObjectRef userRef;
    Position userPosition;
    SiteRecord site;
    uint8_t siteExtra[8];
    Position cameraPosition;
    double zoom;
    double lastHeading;
    float distance;
};

extern FloorState floorState;

void keepFloorServices(const HostServices* services);

// Ground mode, as the plug-in starts.
void floorNearUpdate(Position* positionOut, double* secondaryOut);
void floorFarUpdate(Position* positionOut);

// The keypad's Right key, and a key that changes nothing; both show a line.
int32_t floorHandledKey(void);
int32_t floorUnhandledKey(void);
