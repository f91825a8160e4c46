// The numeric keypad steers the camera while it is the active view. Every key
// event that reaches it, handled or not, ends with the status line.
#include "camera/camera_state.h"

static const int32_t kStatusNumber = 1;
static const double kNearestZoom = -2.0;
static const double kZoomStep = 0.01;
static const double kHeightStep = 0.25;

static void chooseElevated(CameraState* s) { s->heightMode = kHeightElevated; }
static void chooseGround(CameraState* s) { s->heightMode = kHeightGround; }
static void resetZoom(CameraState* s) { s->zoom = 0.0; }
static void zoomToAircraft(CameraState* s) { s->zoom = 0.999; }

static void raiseHeight(CameraState* s)
{
    if (s->heightMode == kHeightElevated)
        s->heightOffset += kHeightStep;
}

static void lowerHeight(CameraState* s)
{
    if (s->heightMode == kHeightElevated)
        s->heightOffset -= kHeightStep;
}

// Back toward the site, and beyond it, by a fixed step, never past -2.
static void zoomOut(CameraState* s)
{
    s->zoom -= kZoomStep;
    if (s->zoom < kNearestZoom)
        s->zoom = kNearestZoom;
}

// Toward the aircraft by a tenth of the square of the remaining way: the step
// shrinks as zoom nears 1, which it never reaches.
static void zoomIn(CameraState* s)
{
    const double remaining = 1.0 - s->zoom;
    s->zoom += remaining * remaining / 10.0;
}

struct KeyRow {
    int32_t code;  // PC scan-code set 1
    void (*apply)(CameraState*);
};

static const KeyRow kKeyTable[] = {
    {0x47, showSiteName},    // keypad 7 (Home)
    {0x48, chooseElevated},  // keypad 8 (Up)
    {0x49, raiseHeight},     // keypad 9 (PgUp)
    {0x4A, resetZoom},       // keypad minus
    {0x4B, zoomOut},         // keypad 4 (Left)
    {0x4D, zoomIn},          // keypad 6 (Right)
    {0x4E, zoomToAircraft},  // keypad plus
    {0x50, chooseGround},    // keypad 2 (Down)
    {0x51, lowerHeight},     // keypad 3 (PgDn)
};

static const KeyRow* findKey(int32_t code)
{
    for (const KeyRow& row : kKeyTable)
        if (row.code == code)
            return &row;
    return nullptr;
}

int32_t HOST_CALL HandleKey(int32_t code, int32_t word)
{
    CameraState* s = &cameraState;
    if (s->liveInstance == nullptr)
        return 0;
    if (HostGetActiveCameraTag() != kCameraSignature)
        return 0;

    int32_t handled = 0;
    const KeyRow* row = word == 1 ? findKey(code) : nullptr;
    if (row != nullptr) {
        row->apply(s);
        handled = 1;
    }

    formatStatusLine(s->statusText, sizeof s->statusText, s->zoom, s->heightMode);
    HostShowText(s->statusText, kStatusNumber);
    return handled;
}
