#include "camera/camera_state.h"

// Static storage: zero at load, no constructor runs.
CameraState cameraState;
