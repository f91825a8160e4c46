// libFuzzer target: the whole plug-in as its host drives it. Each input is a
// fresh load (all module state zero), DLLInitPrivate and DLLInit, then a
// sequence of steps: each either changes what the host will report (aircraft,
// site, ground, distance, active camera, allocation failures) or makes one
// call the host may make after DLLInit, through the callback table the
// plug-in filled. After every call the fuzzer checks the host's memory byte
// for byte, the module's settings, the status line, what was handed to the
// host (values, and which record each pointer names), and the host calls
// made. At the end the host destroys every object left and wants every block
// back.
#include "tests/fuzz/fuzz_checks.h"
#include "tests/fuzz/fuzz_input.h"

#include <math.h>
#include <string.h>

static const char kViewName[] = "Orvane View";

// What the fuzzer knows and expects, beside the plug-in.
struct Harness {
    // The number last given to DLLInitPrivate; DLLGetReferenceNumber must answer it and
    // CreateObject must ask for its record under it.
    uint32_t reference;
    HostObject* objects[kMaxObjects];  // made by CreateObject and not yet destroyed
    int objectCount;
    // Sized for the whole record because a long name may run past its own field up to the record's
    // last byte.
    char siteName[sizeof(SiteRecord)];  // the name a key or a far update must show

    // The settings as the keys must have left them, and the live camera.
    double zoom;
    int32_t heightMode;
    double heightOffset;
    // The block of the last camera made, null if its allocation failed or once any object with an
    // instance has been destroyed.
    void* liveInstance;
};

static Harness harness;

template <typename Callback>
static Callback callback(PluginSlot slot)
{
    // Reads the slot from the table at each call, so the fuzzer runs the function the plug-in put
    // there. The type given must match the slot's real signature, since the cast checks nothing.
    return reinterpret_cast<Callback>(hostMemory.callbacks[slot]);
}

static const ServiceCall* call(int index)
{
    FUZZ_CHECK(index < calls.count, "a host call is missing");
    return &calls[size_t(index)];
}

// The log must hold exactly these slots in this order; an extra call fails just as a missing one
// does.
static void expectCalls(const int* slots, int count, const char* what)
{
    FUZZ_CHECK(calls.count == count, what);
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(calls[size_t(i)].slot == slots[i], what);
}

static void expectNoCalls(const char* what)
{
    FUZZ_CHECK(calls.empty(), what);
}

// --- Checks after every call ---------------------------------------------

static void checkAfterEveryCall()
{
    // Each call's own checker must have accepted its bytes by now, otherwise even a correct write
    // counts as stray.
    checkHostMemory();
    FUZZ_CHECK(cameraState.zoom >= -2.0 && cameraState.zoom < 1.0, "zoom outside [-2, 1)");
    // The comparison is bit for bit, so applyKey must do the same arithmetic in the same order as
    // the plug-in; a result that differs only in rounding fails.
    FUZZ_CHECK(memcmp(&cameraState.zoom, &harness.zoom, sizeof harness.zoom) == 0, "zoom not as the keys set it");
    FUZZ_CHECK(cameraState.heightMode == harness.heightMode, "height mode not as the keys set it");
    FUZZ_CHECK(memcmp(&cameraState.heightOffset, &harness.heightOffset, sizeof harness.heightOffset) == 0,
               "height offset not as the keys set it");
    FUZZ_CHECK(cameraState.liveInstance == harness.liveInstance, "live camera not the last one made");
    checkStatusLineForm(cameraState.statusText, sizeof cameraState.statusText);
}

// --- Host states ----------------------------------------------------------

static void setUser(FuzzInput* in)
{
    world.user.h0 = takeDouble(in);
    world.user.h1 = takeDouble(in);
    world.user.alt = takeDouble(in);
}

// The host terminates the name within the record: a long name runs over the
// position bytes, which then hold name characters.
static void setSite(FuzzInput* in)
{
    Position position;
    position.h0 = takeDouble(in);
    position.h1 = takeDouble(in);
    position.alt = takeDouble(in);
    const size_t nameStart = offsetof(SiteRecord, name);
    // The remainder is at most one less than the room from the name to the record's end, which
    // leaves a byte for the terminator.
    const size_t length = takeByte(in) % (sizeof(SiteRecord) - nameStart);
    const uint8_t nameByte = takeByte(in);
    uint8_t* site = reinterpret_cast<uint8_t*>(&world.site);
    // The order matters: the fill covers the whole record, the position goes over it, and the name
    // comes last so that a long one overwrites the position.
    memset(site, takeByte(in), sizeof world.site);
    memcpy(site + offsetof(SiteRecord, position), &position, sizeof position);
    // Each byte lies in 1 to 255, so the name cannot end early. With nameByte 0 the bytes run 1,
    // 38, 75, 112 and so on.
    for (size_t i = 0; i < length; ++i)
        site[nameStart + i] = uint8_t(1 + (nameByte + i * 37) % 255);
    site[nameStart + length] = '\0';
}

static void setActiveTag(FuzzInput* in)
{
    // Only kCameraSignature lets a key act. kCameraType is a near miss that a mixed-up comparison
    // would let through.
    switch (takeByte(in) % 4) {
    case 0: world.activeTag = kCameraSignature; break;
    case 1: world.activeTag = kCameraType; break;
    case 2: world.activeTag = 0; break;
    default: world.activeTag = takeWord(in); break;
    }
}

static void setFailures(FuzzInput* in)
{
    // Each such step sets all four flags anew, so a zero byte turns every failure off again.
    const uint8_t flags = takeByte(in);
    world.failAllocate = (flags & 1) != 0;
    world.failNewObject = (flags & 2) != 0;
    world.failNextAllocate = (flags & 4) != 0;
    world.failNextNewObject = (flags & 8) != 0;
}

// --- Calls ----------------------------------------------------------------

static void callInit(uint32_t handle, uint8_t fill)
{
    // The host may hand over fresh records each time.
    memset(&hostMemory.info, fill, sizeof hostMemory.info);
    memset(hostMemory.callbacks, fill, sizeof hostMemory.callbacks);
    // The fresh fill is the host's own write, so it goes into the expectation before DLLInit runs;
    // copied afterwards, it would hide whatever the plug-in wrote.
    expectedMemory.info = hostMemory.info;
    memcpy(expectedMemory.callbacks, hostMemory.callbacks, sizeof hostMemory.callbacks);

    calls.clear();
    const int32_t result = DLLInit(reinterpret_cast<PluginCallbacks*>(hostMemory.callbacks), &hostMemory.info, handle);
    FUZZ_CHECK(result == 1, "DLLInit did not answer 1");
    static const int kRegister[] = {kSlotRegisterObjectType};
    expectCalls(kRegister, 1, "DLLInit must register the camera type and call nothing else");
    FUZZ_CHECK(call(0)->word[0] == handle && call(0)->word[1] == kCameraType && call(0)->word[2] == kCameraSignature,
               "camera type registered with the wrong handle or tags");

    // Each text is copied with its terminator; the host's bytes after it stay.
    struct Text {
        char* field;
        const char* expected;  // null: free text
    };
    PluginInfo* info = &hostMemory.info;
    const Text texts[] = {{info->name, "Orvane Camera DLL"}, {info->shortName, "VUKO"}, {info->author, nullptr},
                          {info->version, "1.00 28/04/02"}, {info->contact, nullptr}};
    // Only the text and its terminator are accepted: for "VUKO" that is 5 bytes, and the rest of
    // the field must still hold the fill. A free text is checked for its terminator alone.
    for (const Text& text : texts) {
        const void* end = memchr(text.field, '\0', 128);
        FUZZ_CHECK(end != nullptr, "a PluginInfo text is not terminated within its field");
        const size_t length = size_t(static_cast<const char*>(end) - text.field);
        FUZZ_CHECK(text.expected == nullptr || strcmp(text.field, text.expected) == 0, "a PluginInfo text is wrong");
        acceptBytes(text.field, length + 1);
    }
    FUZZ_CHECK(info->level == 100, "PluginInfo level is not 100");
    acceptBytes(&info->level, sizeof info->level);

    // Only these seven entries are accepted, so a write to any other of the 64 slots shows in
    // checkHostMemory.
    static const PluginSlot kFilled[] = {kSlotClearSiteRecord, kSlotDestroyObject, kSlotCreateObject, kSlotUpdateCamera,
                                         kSlotZeroQuery,       kSlotGetCameraName, kSlotHandleKey};
    for (PluginSlot slot : kFilled) {
        FUZZ_CHECK(hostMemory.callbacks[slot] != nullptr, "a callback slot left empty");
        acceptBytes(&hostMemory.callbacks[slot], sizeof(PluginEntry));
    }
}

static HostObject* chooseObject(FuzzInput* in)
{
    // The one choice past the last object stands for the record without an instance. With no
    // objects the remainder is always 0, which picks that record.
    const int choice = takeByte(in) % (harness.objectCount + 1);
    return choice == harness.objectCount ? &hostMemory.instanceless.object : harness.objects[choice];
}

// The records an update hands the host, common to near and far: the aircraft
// is named into the module's userRef, its position asked of that very record
// into userPosition, and the nearest site asked from that position (as it
// stood when the host filled it) into the module's site record.
static void checkAircraftAndSiteRecords()
{
    // callUpdate runs these checks before the slot lists are compared, so it is call() that
    // reports an update that made fewer than three host calls.
    const ServiceCall* user = call(0);
    const ServiceCall* position = call(1);
    const ServiceCall* site = call(2);
    FUZZ_CHECK(user->pointer[0] == &cameraState.userRef, "update: the aircraft not named into the module's userRef");
    FUZZ_CHECK(position->pointer[0] == user->pointer[0],
               "update: position asked of another record than the one HostGetUserObject filled");
    FUZZ_CHECK(position->pointer[1] == &cameraState.userPosition,
               "update: the aircraft's position not put into the module's userPosition");
    FUZZ_CHECK(site->pointer[0] == position->pointer[1],
               "update: nearest site asked from another record than the aircraft's position");
    FUZZ_CHECK(memcmp(&site->position[0], &world.user, sizeof world.user) == 0,
               "update: nearest site asked from another position than the aircraft's");
    FUZZ_CHECK(site->pointer[1] == &cameraState.site && site->pointer[2] == cameraState.siteExtra,
               "update: the site not put into the module's site record and siteExtra");
}

static void checkFarUpdate(const Position* site, double headingBefore)
{
    static const int kFar[] = {kSlotGetUserObject, kSlotGetObjectPosition, kSlotFindNearestSite, kSlotSetViewAngles,
                               kSlotShowText};
    expectCalls(kFar, 5, "far update: wrong host calls");
    const Position* out = &hostMemory.positionOut;
    // A site at altitude 100 puts the camera at 7600. sameValue is used because the site may hold
    // infinities or NaN, and a NaN must match a NaN here.
    FUZZ_CHECK(sameValue(out->h0, site->h0) && sameValue(out->h1, site->h1) && sameValue(out->alt, site->alt + 7500.0),
               "far update: camera not 7500 above the site");
    const ServiceCall* angles = call(3);
    // Angles go to the host in single precision, so the stored double heading is rounded to float
    // before the comparison.
    FUZZ_CHECK(angles->angle[0] == 1.57f && sameValue(angles->angle[1], float(headingBefore)) && angles->word[0] == 0,
               "far update: not straight down on the last heading");
    FUZZ_CHECK(sameValue(cameraState.lastHeading, headingBefore), "far update changed the heading");
    const ServiceCall* name = call(4);
    FUZZ_CHECK(strcmp(name->text, harness.siteName) == 0 && name->word[0] == 10, "far update: site name not shown");
    FUZZ_CHECK(name->pointer[0] == cameraState.site.name, "far update: the name shown is not the site record's");

    // A plausible site must give finite values back; the heading is the last
    // near one, which came from finite differences.
    if (plausiblePosition(site))
        FUZZ_CHECK(finitePosition(out) && isfinite(angles->angle[0]) && isfinite(angles->angle[1]),
                   "far update: a non-finite value handed to the host from plausible values");
}

// The angle down from the camera to the aircraft, positive when the camera is higher: a rise of 5
// over a distance of 5 gives atan(1), about 0.785.
static double expectedPitch(double rise, float distance)
{
    // Dividing by a zero distance would give NaN when the rise is zero too. Straight above or
    // below gives plus or minus half pi instead, and a zero or NaN rise gives 0.0.
    if (distance == 0.0f)
        return rise > 0.0 ? 1.57079632679489661923 : rise < 0.0 ? -1.57079632679489661923 : 0.0;
    return atan(rise / double(distance));
}

static void checkNearUpdate(const Position* site, double delta0, double delta1)
{
    static const int kNear[] = {kSlotGetUserObject, kSlotGetObjectPosition, kSlotFindNearestSite,
                                kSlotGetDistance,   kSlotSetViewAngles,     kSlotGetGroundElevation};
    expectCalls(kNear, 6, "near update: wrong host calls");

    const Position* user = &world.user;
    const double zoom = harness.zoom;
    // The expected camera is worked out from the host's values alone. It must match to the last
    // bit, so the form of these expressions matters; regrouping terms can change the rounding.
    Position camera;
    // The camera lies on the line through site and aircraft: zoom 0 is at the site, values towards
    // 1 approach the aircraft, and negative ones go behind the site. With the site at 1000 and the
    // aircraft at 1400, zoom 0.5 gives 1200 and zoom -2 gives 200.
    camera.h0 = site->h0 + zoom * delta0;
    camera.h1 = site->h1 + zoom * delta1;
    // Mode 1 follows the aircraft's altitude, 5 above it plus the keyed offset. The other mode
    // depends on zoom: with the aircraft at 100, zoom 0 gives 25, zoom 0.5 gives 6.25 + 50 =
    // 56.25, and zoom 0.999 almost 100.
    if (harness.heightMode == 1)
        camera.alt = user->alt + harness.heightOffset + 5.0;
    else
        camera.alt = 25.0 * ((zoom - 1.0) * (zoom - 1.0)) + zoom * user->alt;

    // From the camera to the aircraft, in that order: the module's
    // cameraPosition, and the record the host filled with the aircraft's position.
    const ServiceCall* distance = call(3);
    FUZZ_CHECK(distance->pointer[0] == &cameraState.cameraPosition,
               "near update: distance not asked from the module's cameraPosition");
    FUZZ_CHECK(distance->pointer[1] == call(1)->pointer[1],
               "near update: distance not asked to the record that holds the aircraft's position");
    FUZZ_CHECK(sameValue(distance->position[0].h0, camera.h0) && sameValue(distance->position[0].h1, camera.h1) &&
                   sameValue(distance->position[0].alt, camera.alt),
               "near update: distance asked from the wrong camera position");
    FUZZ_CHECK(memcmp(&distance->position[1], user, sizeof *user) == 0, "near update: distance asked to the wrong aircraft");

    const ServiceCall* angles = call(4);
    const float pitch = float(expectedPitch(camera.alt - user->alt, world.distance));
    // Taken from site to aircraft, which is also the direction from camera to aircraft: that
    // difference is (1 - zoom) times the deltas, and zoom stays below 1.
    const float heading = float(atan2(delta1, delta0));
    FUZZ_CHECK(sameValue(angles->angle[0], pitch) && sameValue(angles->angle[1], heading) && angles->word[0] == 0,
               "near update: view not aimed at the aircraft");

    const ServiceCall* ground = call(5);
    FUZZ_CHECK(ground->pointer[0] == &hostMemory.positionOut, "near update: ground asked elsewhere than positionOut");
    // The logged altitude is the one before any lift above the ground, so this compares with
    // camera and not with out.
    FUZZ_CHECK(sameValue(ground->position[0].alt, camera.alt), "near update: ground asked before the camera was placed");
    Position out = camera;
    // Ground at 120 lifts a camera at 110 to 125, while ground at 107 leaves it at 110, although
    // that is less than 5 above. A NaN ground compares false and changes nothing.
    if (double(world.ground) > out.alt)
        out.alt = double(world.ground) + 5.0;
    const Position* actual = &hostMemory.positionOut;
    FUZZ_CHECK(sameValue(actual->h0, out.h0) && sameValue(actual->h1, out.h1) && sameValue(actual->alt, out.alt),
               "near update: camera misplaced");

    // Only the third double of the host's secondary record changes, to 0.0.
    const double zero = 0.0;
    // Setting the value, rather than accepting what stands there, makes checkHostMemory fail also
    // when the plug-in did not write it.
    expectBytes(&hostMemory.secondaryOut[2], &zero, sizeof zero);

    // Plausible host values must give finite ones back.
    if (plausiblePosition(user) && plausiblePosition(site) && plausible(world.distance) &&
        plausible(world.ground)) {
        FUZZ_CHECK(finitePosition(&distance->position[0]) && finitePosition(&ground->position[0]) &&
                       finitePosition(actual),
                   "near update: a non-finite position handed to the host from plausible values");
        // The distance may be plausible and still zero or negative, so this also covers the
        // division in the pitch.
        FUZZ_CHECK(isfinite(angles->angle[0]) && isfinite(angles->angle[1]),
                   "near update: a non-finite view angle from plausible values");
    }
}

static void callUpdate(FuzzInput* in)
{
    HostObject* object = chooseObject(in);
    const uint32_t second = takeWord(in);
    const uint32_t third = takeWord(in);
    // Saved before the call because a near update may replace it, while a far one must hand on
    // this old value.
    const double headingBefore = cameraState.lastHeading;

    calls.clear();
    callback<UpdateCameraFn>(kSlotUpdateCamera)(object, second, third, &hostMemory.positionOut,
                                                hostMemory.secondaryOut);
    // Holds for the instanceless record and for an object whose block could not be allocated.
    // Nothing is accepted on this path, so both output records must stay untouched.
    if (object->instance == nullptr) {
        expectNoCalls("an update without an instance called the host");
        return;
    }

    // The site as the host reported it, the name ending within the record.
    Position site;
    // Reads the record as raw bytes, since a long name runs on beyond its field and into the
    // position. The strcpy ends at the terminator that setSite puts inside the record.
    const uint8_t* hostSite = reinterpret_cast<const uint8_t*>(&world.site);
    memcpy(&site, hostSite + offsetof(SiteRecord, position), sizeof site);
    strcpy(harness.siteName, reinterpret_cast<const char*>(hostSite + offsetof(SiteRecord, name)));
    FUZZ_CHECK(memcmp(&cameraState.site, &world.site, sizeof world.site) == 0, "the site record is not the host's");

    const double delta0 = world.user.h0 - site.h0;
    const double delta1 = world.user.h1 - site.h1;
    // Accepted ahead of the value checks, which still come before the next checkHostMemory: the
    // far or near check below stops the run on a wrong position.
    acceptBytes(&hostMemory.positionOut, sizeof hostMemory.positionOut);
    checkAircraftAndSiteRecords();
    // Written as a negation so that a NaN delta, which fails both comparisons, counts as far.
    // Exactly 2100 on either axis is far as well; 2099.9 on both is near.
    if (!(fabs(delta0) < 2100.0 && fabs(delta1) < 2100.0))
        checkFarUpdate(&site, headingBefore);
    else
        checkNearUpdate(&site, delta0, delta1);
}

// The settings' arithmetic, as each key must apply it.
static bool applyKey(int32_t code)
{
    // True means the key is handled, not that a setting changed: 0x47 changes none, and 0x49 and
    // 0x51 count as handled even when the height mode leaves the offset alone.
    switch (code) {
    case 0x47: return true;
    case 0x48: harness.heightMode = 1; return true;
    case 0x49: if (harness.heightMode == 1) harness.heightOffset += 0.25; return true;
    case 0x4A: harness.zoom = 0.0; return true;
    case 0x4B:
        // A step from -1.995 would land on about -2.005 and is held at -2.0, the lowest value
        // checkAfterEveryCall allows.
        harness.zoom -= 0.01;
        if (harness.zoom < -2.0)
            harness.zoom = -2.0;
        return true;
    // Adds a tenth of the squared gap to 1, so the steps shrink as zoom nears 1 without reaching
    // it: 0 goes to 0.1, then to 0.181. From -2 the gap is 3 and the step 0.9.
    case 0x4D: harness.zoom += (1.0 - harness.zoom) * (1.0 - harness.zoom) / 10.0; return true;
    case 0x4E: harness.zoom = 0.999; return true;
    case 0x50: harness.heightMode = 0; return true;
    case 0x51: if (harness.heightMode == 1) harness.heightOffset -= 0.25; return true;
    default: return false;
    }
}

static void pressKey(int32_t code, int32_t word)
{
    calls.clear();
    const int32_t result = callback<HandleKeyFn>(kSlotHandleKey)(code, word);
    // The live camera is tested before anything else, so without one not even the active camera
    // may be asked for. Both early returns leave the expected settings alone, and
    // checkAfterEveryCall then proves that the key changed nothing.
    if (harness.liveInstance == nullptr) {
        FUZZ_CHECK(result == 0, "a key answered 1 with no live camera");
        expectNoCalls("a key with no live camera called the host");
        return;
    }
    FUZZ_CHECK(call(0)->slot == kSlotGetActiveCameraTag, "a key did not first ask for the active camera");
    if (world.activeTag != kCameraSignature) {
        FUZZ_CHECK(result == 0 && calls.count == 1, "a key acted while another camera was active");
        return;
    }

    // The order of the test matters: applyKey changes the expected settings, so it may run only
    // when the word is 1. A key that is not handled answers 0 but must still show the status line.
    const bool handled = word == 1 && applyKey(code);
    FUZZ_CHECK(result == (handled ? 1 : 0), "a key answered the wrong result");
    // Counts the calls accounted for so far. Key 0x47 puts the name at index 1 and the status line
    // at 2, three calls in all; any other key makes two.
    int next = 1;
    if (handled && code == 0x47) {
        const ServiceCall* name = call(next++);
        FUZZ_CHECK(name->slot == kSlotShowText && name->word[0] == 10 && strcmp(name->text, harness.siteName) == 0,
                   "keypad 7 did not show the site's name");
    }
    const ServiceCall* status = call(next++);
    FUZZ_CHECK(status->slot == kSlotShowText && status->word[0] == 1 && calls.count == next,
               "a key did not end with the status line alone");
    FUZZ_CHECK(status->pointer[0] == cameraState.statusText, "the status line shown is not the module's");
    checkStatusLineForm(status->text, 24);
    checkStatusLineValue(status->text, harness.zoom, harness.heightMode);
}

// Mostly the keypad's codes (and a few around them) with the word 1.
static void callKey(FuzzInput* in, int presses)
{
    const uint8_t codeChoice = takeByte(in);
    // Gives 0x46 to 0x52: the nine codes applyKey handles, and 0x46, 0x4C, 0x4F and 0x52, which it
    // does not.
    const int32_t code = codeChoice < 200 ? 0x46 + codeChoice % 13 : int32_t(takeWord(in));
    const uint8_t wordChoice = takeByte(in);
    const int32_t word = wordChoice < 192 ? 1 : int32_t(takeWord(in));
    for (int i = 0; i < presses; ++i) {
        // Checked after each press, so that a fault in a long run stops at the press that caused
        // it.
        pressKey(code, word);
        checkAfterEveryCall();
    }
}

static FourCharTag chooseTag(FuzzInput* in, FourCharTag wanted, FourCharTag other)
{
    // Half the choices give the wanted tag, so that both tags are often right together; a quarter
    // give the other tag, which covers the two being swapped.
    switch (takeByte(in) % 4) {
    case 0:
    case 1: return wanted;
    case 2: return other;
    default: return takeWord(in);
    }
}

static void callCreate(FuzzInput* in)
{
    const FourCharTag type = chooseTag(in, kCameraType, kCameraSignature);
    const FourCharTag signature = chooseTag(in, kCameraSignature, kCameraType);
    HostObject** out = (takeByte(in) & 7) == 7 ? nullptr : &hostMemory.createOut;

    calls.clear();
    callback<CreateObjectFn>(kSlotCreateObject)(type, signature, out);
    // Nothing is accepted on this path, so createOut must also keep its old bytes.
    if (type != kCameraType || signature != kCameraSignature || out == nullptr) {
        expectNoCalls("CreateObject asked the host for something it should not make");
        return;
    }
    FUZZ_CHECK(call(0)->slot == kSlotNewDllObject && call(0)->word[0] == harness.reference,
               "CreateObject did not ask for a record under the reference number");
    HostObject* object = static_cast<HostObject*>(const_cast<void*>(call(0)->result));
    // The host has refused a record, by a set failure or because all 24 are used up. createOut
    // must stay as it was, and no block may be asked for.
    if (object == nullptr) {
        FUZZ_CHECK(calls.count == 1, "CreateObject asked for a block for a record the host did not make");
        return;
    }
    static const int kMade[] = {kSlotNewDllObject, kSlotAllocate};
    expectCalls(kMade, 2, "CreateObject: wrong host calls");
    FUZZ_CHECK(call(1)->word[0] == 4, "the instance block is not 4 bytes");
    FUZZ_CHECK(hostMemory.createOut == object, "CreateObject did not hand over the host's record");
    acceptBytes(&hostMemory.createOut, sizeof hostMemory.createOut);
    // Also covers a failed allocation: the logged result is then null, the record must hold null,
    // and the object is still handed over and counted, with no live camera.
    FUZZ_CHECK(object->instance == call(1)->result, "the record does not hold the instance block");
    acceptBytes(&object->instance, sizeof object->instance);
    harness.liveInstance = object->instance;
    // Cannot overflow: newObject gives out at most kMaxObjects records per input, the size of this
    // array.
    harness.objects[harness.objectCount++] = object;
}

// Like a real host, each object is destroyed at most once.
static void destroyObject(int choice)
{
    HostObject* object = harness.objects[choice];
    // Fills the gap with the last entry, so the order of the objects is not kept. When the choice
    // is the last entry itself, it only drops off the end.
    harness.objects[choice] = harness.objects[--harness.objectCount];

    // Read before the call, to compare with the block released. No byte is accepted here, so the
    // record, its instance pointer included, must come out unchanged.
    void* const instance = object->instance;
    calls.clear();
    callback<DestroyObjectFn>(kSlotDestroyObject)(object);
    if (instance == nullptr) {
        expectNoCalls("DestroyObject without an instance called the host");
        return;
    }
    static const int kRelease[] = {kSlotRelease};
    expectCalls(kRelease, 1, "DestroyObject: wrong host calls");
    FUZZ_CHECK(call(0)->pointer[0] == instance, "DestroyObject released another block");
    // Holds even when the object destroyed was not the newest: keys then answer 0 until another
    // camera is made, though older ones may still stand.
    harness.liveInstance = nullptr;
}

static void callDestroy(FuzzInput* in)
{
    // With no object left this step reads no choice byte and makes no call; it also keeps the
    // remainder from dividing by zero.
    if (harness.objectCount > 0)
        destroyObject(takeByte(in) % harness.objectCount);
}

// The host ends the session as it would on closing: every object still
// standing is destroyed. Then every block it handed out must be back.
static void endSession()
{
    // destroyObject lowers the count on each pass, so the loop ends, and always taking the last
    // entry needs no moving of others.
    while (harness.objectCount > 0) {
        destroyObject(harness.objectCount - 1);
        checkAfterEveryCall();
    }
    FUZZ_CHECK(liveBlockCount() == 0, "a block still outstanding once every object was destroyed");
}

static void callGetName(FuzzInput* in)
{
    HostObject* object = chooseObject(in);
    const uint32_t length = takeByte(in) % (kNameBufferSize + 1);

    calls.clear();
    char* result = callback<GetCameraNameFn>(kSlotGetCameraName)(object, hostMemory.nameBuffer, length);
    FUZZ_CHECK(result == hostMemory.nameBuffer, "GetCameraName did not answer the buffer");
    expectNoCalls("GetCameraName called the host");
    // The name is cut or padded with zeros to the length asked: 4 gives "Orva" without a
    // terminator, 64 gives the 11 characters and 53 zeros, and 0 writes nothing.
    char expected[kNameBufferSize] = {};
    memcpy(expected, kViewName, sizeof kViewName - 1);
    expectBytes(hostMemory.nameBuffer, expected, length);
}

static void callClearSite()
{
    calls.clear();
    callback<ClearSiteRecordFn>(kSlotClearSiteRecord)();
    expectNoCalls("ClearSiteRecord called the host");
    static const SiteRecord kZero = {};
    FUZZ_CHECK(memcmp(&cameraState.site, &kZero, sizeof kZero) == 0, "ClearSiteRecord left bytes of the site");
    // Key 0x47 must now show an empty name, until the next update by an object with an instance
    // copies the host's site again.
    harness.siteName[0] = '\0';
}

static void callQueries(uint8_t which)
{
    // A copy taken before the call, so that a change to any part of the camera's state shows, not
    // just to the settings the harness follows.
    const CameraState before = cameraState;
    calls.clear();
    switch (which % 4) {
    case 0: FUZZ_CHECK(callback<ZeroQueryFn>(kSlotZeroQuery)() == 0, "ZeroQuery did not answer 0"); break;
    case 1: FUZZ_CHECK(DLLGetSDKVersion() == 200, "DLLGetSDKVersion did not answer 200"); break;
    case 2: FUZZ_CHECK(DLLGetReferenceNumber() == harness.reference, "the reference number was not kept"); break;
    default: DLLKill(); break;
    }
    expectNoCalls("a query called the host");
    FUZZ_CHECK(memcmp(&before, &cameraState, sizeof before) == 0, "a query changed the camera's state");
}

// One input byte, modulo the 18 steps, picks the step; update and key appear twice to come up more
// often. Adding or moving an entry changes what saved inputs do.
enum Step {
    kSetUser,
    kSetSite,
    kSetGround,
    kSetDistance,
    kSetActiveTag,
    kSetFailures,
    kUpdate,
    kUpdateAgain,
    kKey,
    kKeyAgain,
    kKeyHeld,  // the same key up to 64 times: zoom and height reach their far ends
    kCreate,
    kDestroy,
    kGetName,
    kClearSite,
    kQuery,
    kInitPrivate,
    kInit,
    kStepCount,
};

static void step(FuzzInput* in)
{
    switch (takeByte(in) % kStepCount) {
    // Steps that only change the world return at once, since no plug-in code ran; those that may
    // call the plug-in break and reach the common check below.
    case kSetUser: setUser(in); return;
    case kSetSite: setSite(in); return;
    case kSetGround: world.ground = takeFloat(in); return;
    case kSetDistance: world.distance = takeFloat(in); return;
    case kSetActiveTag: setActiveTag(in); return;
    case kSetFailures: setFailures(in); return;
    case kUpdate:
    case kUpdateAgain: callUpdate(in); break;
    case kKey:
    case kKeyAgain: callKey(in, 1); break;
    case kKeyHeld: callKey(in, 1 + takeByte(in) % 64); break;
    case kCreate: callCreate(in); break;
    case kDestroy: callDestroy(in); break;
    case kGetName: callGetName(in); break;
    case kClearSite: callClearSite(); break;
    case kQuery: callQueries(takeByte(in)); break;
    case kInitPrivate:
        harness.reference = takeWord(in);
        calls.clear();
        DLLInitPrivate(recordingHostServices(), harness.reference);
        expectNoCalls("DLLInitPrivate called the host");
        break;
    case kInit: {
        // Read in a statement of its own: C++ does not fix the order in which arguments are
        // evaluated, and the handle must come from the input before the fill byte.
        const uint32_t handle = takeWord(in);
        callInit(handle, takeByte(in));
        break;
    }
    }
    checkAfterEveryCall();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in = {data, size, 0};

    // A fresh load: the module's storage is zero, the host's is its own.
    resetFuzzHost(takeByte(&in));
    // libFuzzer runs many inputs in one process, so these globals still hold what the last input
    // left. Without clearing them, a failure could depend on earlier inputs and not repeat from
    // its own.
    memset(&cameraState, 0, sizeof cameraState);
    memset(&hostServices, 0, sizeof hostServices);
    referenceNumber = 0;
    memset(&harness, 0, sizeof harness);
    // Taken after the reset and before the first call into the plug-in, so both blocks start
    // equal, padding included.
    expectedMemory = hostMemory;

    FUZZ_CHECK(DLLGetReferenceNumber() == 0, "a reference number before DLLInitPrivate");
    harness.reference = takeWord(&in);
    DLLInitPrivate(recordingHostServices(), harness.reference);
    const uint32_t handle = takeWord(&in);
    callInit(handle, takeByte(&in));
    checkAfterEveryCall();

    // Ends because every step takes at least its selector byte. A step that the input cuts short
    // still runs, with zeros for the missing bytes.
    while (inputLeft(&in))
        step(&in);
    endSession();
    return 0;
}
