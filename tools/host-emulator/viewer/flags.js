// The bits of a kept frame's flags, as the host emulator sets them, and the
// numbers of the host's texts that the page places.
export const PLACEMENT_NEAR = 1, PLACEMENT_FAR = 2, PLACEMENT_MASK = 3;
export const FLAG_LIFTED = 4, FLAG_OTHER_CAMERA = 8, FLAG_AIM_CHECKED = 16;
// The sight line from the camera to the aircraft passes under the ground.
export const FLAG_HIDDEN = 32;
// A check fails at this frame: aim outside the tolerance, or a value not finite.
export const FLAG_FAILED = 64;
// The aim outside the tolerance, as the emulator judged the frame.
export const FLAG_AIM_OUTSIDE = 128;
export const STATUS_TEXT = 1, SITE_NAME_TEXT = 10;
