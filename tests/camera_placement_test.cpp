/*
 * Checks where an update puts the camera, how it aims it and which host services it calls on the
 * way. A test sets the simulated world and, where needed, cameraState, runs update(), then
 * compares the recorded calls and the output buffers with values worked out by hand. Loops over
 * cases call restart() first, so that calls and settings from one case do not reach the next. Most
 * comparisons are exact, so inputs and expected values have to follow the same rounding as the
 * code under test.
 */
#include "tests/plugin_fixture.h"

#include <math.h>

#include <limits>

namespace {

const double kPi = 3.14159265358979323846;
// Order matters, since the whole sequence is compared. The view angles come before the ground
// query, so the aim is settled before any lift.
const std::vector<int> kNearCalls = {kSlotGetUserObject,  kSlotGetObjectPosition, kSlotFindNearestSite,
                                     kSlotGetDistance,    kSlotSetViewAngles,     kSlotGetGroundElevation};
// A far update asks for neither distance nor ground elevation, and ends by showing the site's
// name.
const std::vector<int> kFarCalls = {kSlotGetUserObject, kSlotGetObjectPosition, kSlotFindNearestSite,
                                    kSlotSetViewAngles, kSlotShowText};

using CameraPlacement = PluginTest;

TEST_F(CameraPlacement, ObjectWithoutInstanceGetsNothing)
{
    // A null instance must stop the update before its first host call, so the fill pattern in both
    // output buffers survives.
    HostObject dead = {nullptr};
    update(&dead);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(bytesAre(positionOut.bytes, sizeof positionOut.bytes, kUntouched));
    EXPECT_TRUE(bytesAre(secondaryOut.bytes, sizeof secondaryOut.bytes, kUntouched));
}

TEST_F(CameraPlacement, NearUpdateCallsTheHostInOrderWithItsOwnRecords)
{
    setSite("Lakeside", 1000.0, 2000.0, 40.0);
    // The differences are 300 and 400, well under 2100 on both axes, so this takes the near path.
    world.user = {1300.0, 2400.0, 500.0};
    update();

    EXPECT_EQ(calledSlots(), kNearCalls);
    const ServiceCall site = callsOf(kSlotFindNearestSite)[0];
    // Comparing addresses, not contents, proves that the host fills and reads the plug-in's own
    // records and not temporary copies.
    EXPECT_EQ(site.pointer[0], &cameraState.userPosition);
    EXPECT_EQ(site.pointer[1], &cameraState.site);
    EXPECT_EQ(site.pointer[2], cameraState.siteExtra);
    EXPECT_EQ(callsOf(kSlotGetObjectPosition)[0].pointer[0], &cameraState.userRef);
    const ServiceCall distance = callsOf(kSlotGetDistance)[0];
    EXPECT_EQ(distance.pointer[0], &cameraState.cameraPosition);
    EXPECT_EQ(distance.pointer[1], &cameraState.userPosition);
    // The ground is queried at the caller's output position, so that position must already be
    // filled in by then.
    EXPECT_EQ(callsOf(kSlotGetGroundElevation)[0].pointer[0], &positionOut.value);
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].word[0], 0u);
    EXPECT_STREQ(cameraState.site.name, "Lakeside");

    // The third double of secondaryOut becomes 0.0; nothing else in it moves.
    for (int i = 0; i < 6; ++i) {
        if (i == 2)
            EXPECT_EQ(secondaryOut.value.number[2], 0.0);
        else
            EXPECT_TRUE(bytesAre(&secondaryOut.value.number[i], 8, kUntouched)) << "double " << i;
    }
}

TEST_F(CameraPlacement, FarUpdateHangsAboveTheSiteAndShowsItsName)
{
    setSite("Hilltop", -500.0, 250.0, 120.0);
    world.user = {-500.0 + 3000.0, 250.0, 900.0};
    // Planted by hand, because a far update reads the last heading without computing one. 0.75 is
    // exact in single precision, so the comparison below can be exact.
    cameraState.lastHeading = 0.75;
    update();

    EXPECT_EQ(calledSlots(), kFarCalls);
    EXPECT_EQ(positionOut.value.h0, -500.0);
    EXPECT_EQ(positionOut.value.h1, 250.0);
    // The site's elevation counts here: 120 + 7500 = 7620.
    EXPECT_EQ(positionOut.value.alt, 7620.0);
    const ServiceCall angles = callsOf(kSlotSetViewAngles)[0];
    // The far pitch is the constant 1.57f, not pi / 2 rounded to single, so the two must not be
    // swapped.
    EXPECT_EQ(angles.angle[0], 1.57f);
    EXPECT_EQ(angles.angle[1], 0.75f);
    EXPECT_EQ(angles.word[0], 0u);
    const ServiceCall text = callsOf(kSlotShowText)[0];
    EXPECT_STREQ(text.text, "Hilltop");
    EXPECT_EQ(text.pointer[0], cameraState.site.name);
    EXPECT_EQ(text.word[0], 10u);
    EXPECT_TRUE(bytesAre(secondaryOut.bytes, sizeof secondaryOut.bytes, kUntouched));
    EXPECT_EQ(cameraState.lastHeading, 0.75);
}

TEST_F(CameraPlacement, FarWhenEitherDifferenceReaches2100)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each axis is tested on its own: 2099.9 on both is near although the diagonal is about 2970.
    // Exactly 2100 is far, and so are infinities and NaN, which a plain "at least 2100" test would
    // let through as near.
    struct Case {
        double delta0, delta1;
        bool far;
    } cases[] = {
        {2100.0, 0.0, true},         {-2100.0, 0.0, true},      {0.0, 2100.0, true},
        {0.0, -2100.0, true},        {2099.9, 2099.9, false},   {-2099.9, -2099.9, false},
        {2099.9999, -2099.9999, false}, {0.0, 0.0, false},      {1e300, 0.0, true},
        {0.0, -1e10, true},          {inf, 0.0, true},          {0.0, -inf, true},
        {nan, 0.0, true},            {0.0, nan, true},
    };
    // The far test measures aircraft to site, not camera to site, so the zoom must not change the
    // outcome.
    for (double zoom : {0.0, 0.9, -2.0}) {
        for (const Case& c : cases) {
            restart();
            setSite("Edge", 10.0, -20.0, 0.0);
            world.user = {10.0 + c.delta0, -20.0 + c.delta1, 300.0};
            cameraState.zoom = zoom;
            update();
            EXPECT_EQ(calledSlots(), c.far ? kFarCalls : kNearCalls)
                << "delta " << c.delta0 << ", " << c.delta1 << " at zoom " << zoom;
        }
    }
}

TEST_F(CameraPlacement, CameraStandsOnTheLineAtTheHeightOfItsMode)
{
    // Zooms and offsets are binary fractions, so the expected values are exact. At zoom -1 in
    // ground mode, h0 is 100 - 300 = -200 and the altitude is 25 * 4 - 1000 = -900. At zoom -2 in
    // elevated mode with offset -30, the altitude is 1000 - 30 + 5 = 975.
    struct Case {
        double zoom;
        int32_t mode;
        double offset;
        Position expected;
    } cases[] = {
        // Site (100, 200, 50); aircraft (400, 600, 1000); ground far below.
        {0.0, kHeightGround, 0.0, {100.0, 200.0, 25.0}},    // 25 whatever the site's elevation
        {0.5, kHeightGround, 0.0, {250.0, 400.0, 506.25}},  // 25 * 0.25 + 500
        {-1.0, kHeightGround, 0.0, {-200.0, -200.0, -900.0}},
        {0.75, 7, 0.0, {325.0, 500.0, 751.5625}},           // any mode but 1 is ground
        {0.0, kHeightElevated, 2.5, {100.0, 200.0, 1007.5}},
        {-2.0, kHeightElevated, -30.0, {-500.0, -600.0, 975.0}},
        {0.5, kHeightElevated, 0.0, {250.0, 400.0, 1005.0}},
    };
    for (const Case& c : cases) {
        restart();
        setSite("Line", 100.0, 200.0, 50.0);
        world.user = {400.0, 600.0, 1000.0};
        // Low enough that even the -900 case is not lifted by the ground check, which would hide
        // the computed altitude.
        world.ground = -1e6f;
        cameraState.zoom = c.zoom;
        cameraState.heightMode = c.mode;
        cameraState.heightOffset = c.offset;
        update();
        EXPECT_EQ(positionOut.value.h0, c.expected.h0) << "zoom " << c.zoom << " mode " << c.mode;
        EXPECT_EQ(positionOut.value.h1, c.expected.h1) << "zoom " << c.zoom << " mode " << c.mode;
        EXPECT_EQ(positionOut.value.alt, c.expected.alt) << "zoom " << c.zoom << " mode " << c.mode;
    }
}

TEST_F(CameraPlacement, AimsAlongTheSiteToAircraftLine)
{
    const float quarter = float(kPi / 4);
    // Headings run from 0 along h0 towards positive h1, over the full circle, so the signs of both
    // differences matter: (-500, -500) gives -3 pi / 4, where a plain quotient would give pi / 4.
    struct Case {
        double delta0, delta1;
        float heading;
    } cases[] = {
        {1000.0, 0.0, 0.0f},       {0.0, 1000.0, float(kPi / 2)}, {-1000.0, 0.0, float(kPi)},
        {0.0, -1000.0, -float(kPi / 2)}, {500.0, 500.0, quarter}, {-500.0, -500.0, float(-3 * kPi / 4)},
        {0.0, 0.0, 0.0f},  // straight over the site: atan2(0, 0)
    };
    for (const Case& c : cases) {
        restart();
        // The camera is 500 below the aircraft, so the pitch is atan(-500 / 500), or -pi / 4,
        // whatever the heading.
        world.user = {c.delta0, c.delta1, 525.0};
        world.distance = 500.0f;  // camera at 25: the aircraft is 500 up and 500 away
        update();
        const ServiceCall angles = callsOf(kSlotSetViewAngles)[0];
        EXPECT_EQ(angles.angle[1], c.heading) << c.delta0 << ", " << c.delta1;
        EXPECT_EQ(angles.angle[0], -quarter) << "looking up at the aircraft is a negative pitch";
        EXPECT_EQ(float(cameraState.lastHeading), c.heading);
    }
}

TEST_F(CameraPlacement, PitchIsComputedInDoubleThenRounded)
{
    // A height difference of about 0.35 over 4.5: done in single precision,
    // the pitch would come out one unit lower in its last place.
    world.user = {300.0, 400.0, 0.0};
    cameraState.heightMode = kHeightElevated;
    cameraState.heightOffset = -4.65;
    world.distance = 4.5f;
    update();
    // Repeats the additions in the order the update makes them, because the rounded sum need not
    // equal the literal 0.35.
    const double rise = (0.0 + -4.65) + 5.0;
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[0], float(atan(rise / 4.5)));
    // Guards the test itself: if both precisions gave the same float, the check above would pass
    // for either.
    EXPECT_NE(float(atan(rise / 4.5)), atanf(float(rise) / 4.5f)) << "the case must tell the two apart";
    EXPECT_EQ(cameraState.distance, 4.5f);
}

TEST_F(CameraPlacement, ZeroDistancePointsStraightUpDownOrLevel)
{
    // With the offset added to the fixed 5, the rise is 5, -5 or 0. Unguarded, the level case
    // would be 0 / 0, and a distance of -0.0 would turn straight down into straight up.
    struct Case {
        int32_t mode;
        double offset;
        float distance;
        float pitch;
    } cases[] = {
        {kHeightElevated, 0.0, 0.0f, float(kPi / 2)},     // 5 above: straight down
        {kHeightElevated, -10.0, 0.0f, -float(kPi / 2)},  // 5 below: straight up
        {kHeightElevated, -5.0, 0.0f, 0.0f},              // level with it: no NaN
        {kHeightElevated, 0.0, -0.0f, float(kPi / 2)},    // a negative zero changes nothing
        {kHeightElevated, -10.0, -0.0f, -float(kPi / 2)},
    };
    for (const Case& c : cases) {
        restart();
        world.user = {0.0, 0.0, 1000.0};
        world.distance = c.distance;
        cameraState.heightMode = c.mode;
        cameraState.heightOffset = c.offset;
        update();
        EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[0], c.pitch) << "offset " << c.offset;
    }
}

TEST_F(CameraPlacement, GroundCheckComparesTheSingleValueWidenedExactly)
{
    // 100.1f is really about 100.0999985. A camera at 100.099998 is just below that and is lifted,
    // while one at 100.0999999 is just above and is not. Rounding the camera to single first would
    // make both equal to the ground.
    struct Case {
        double cameraAltitude;
        float ground;
        bool lifted;
    } cases[] = {
        {100.0, 100.0f, false},  // level with the ground
        {100.0, 100.5f, true},
        {100.0, 100.1f, true},
        {99.9999999, 100.0f, true},     // would tie if the camera were rounded to single
        {100.099998, 100.1f, true},     // likewise
        {100.0999999, 100.1f, false},   // above the single ground value, though below 100.1
        {-3.0, -2.5f, true},
    };
    for (const Case& c : cases) {
        restart();
        // Elevated mode adds 5 to the aircraft's altitude, so taking 5 away here puts the camera
        // at the altitude the case names.
        world.user = {10.0, 10.0, c.cameraAltitude - 5.0};
        cameraState.heightMode = kHeightElevated;
        world.ground = c.ground;
        update();
        // Recomputed from the stored altitude, since subtracting 5 and adding it back may not
        // restore the case's value to the last bit.
        const double expectedCamera = world.user.alt + 5.0;
        // A lift replaces the altitude with the ground's plus 5, so ground 100.5 reports 105.5,
        // and ground -2.5 reports 2.5.
        const double reported = c.lifted ? double(c.ground) + 5.0 : expectedCamera;
        EXPECT_EQ(positionOut.value.alt, reported) << "camera " << c.cameraAltitude;
        EXPECT_EQ(cameraState.cameraPosition.alt, expectedCamera) << "the computed camera stays unraised";
        EXPECT_EQ(callsOf(kSlotGetGroundElevation)[0].position[0].alt, expectedCamera);
    }
}

TEST_F(CameraPlacement, LiftDoesNotChangeTheAim)
{
    world.user = {300.0, 400.0, 0.0};  // zoom 0: camera at 25, ground at 200
    world.ground = 200.0f;
    world.distance = 25.0f;
    update();
    EXPECT_EQ(positionOut.value.alt, 205.0);
    // The pitch comes from the unlifted camera: atan(25 / 25). Using the reported 205 would give
    // atan(205 / 25), much steeper.
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[0], float(kPi / 4));
}

TEST_F(CameraPlacement, FlatGroundAtTheSiteAtZoomZeroIs25Up)
{
    setSite("Flat", 40.0, 60.0, 0.0);
    // Differences of 1000 and -2000 keep this near. At zoom 0 the aircraft's altitude of 3000
    // drops out, leaving 25 * 1.
    world.user = {1040.0, -1940.0, 3000.0};
    update();
    EXPECT_EQ(positionOut.value.h0, 40.0);
    EXPECT_EQ(positionOut.value.h1, 60.0);
    EXPECT_EQ(positionOut.value.alt, 25.0);
}

TEST_F(CameraPlacement, FarPlacementReusesTheLastNearHeading)
{
    // There is no restart between these updates, because the test depends on the heading carried
    // from one to the next.
    world.user = {3000.0, 0.0, 500.0};
    update();
    EXPECT_EQ(callsOf(kSlotSetViewAngles).back().angle[1], 0.0f) << "no near placement yet";

    world.user = {0.0, 1500.0, 500.0};
    update();
    // The aircraft's own direction here is a little past pi / 2, so getting exactly pi / 2 below
    // shows that the heading of the near update was reused.
    world.user = {-200.0, 5000.0, 500.0};
    // A marker value: any write to this field by the far path would replace it.
    cameraState.cameraPosition.alt = 1234.5;
    update();
    const std::vector<ServiceCall> angles = callsOf(kSlotSetViewAngles);
    ASSERT_EQ(angles.size(), 3u);
    EXPECT_EQ(angles[2].angle[1], float(kPi / 2));
    EXPECT_EQ(angles[2].angle[0], 1.57f);
    EXPECT_EQ(cameraState.cameraPosition.alt, 1234.5) << "far leaves the camera altitude alone";
}

TEST_F(CameraPlacement, EveryFarUpdateShowsTheNameAgain)
{
    // 2500 along h1 keeps all three updates far. The name has to be sent on each one, not just
    // when the aircraft first goes out of range.
    world.user = {0.0, 2500.0, 500.0};
    for (int i = 0; i < 3; ++i)
        update();
    const std::vector<ServiceCall> texts = callsOf(kSlotShowText);
    ASSERT_EQ(texts.size(), 3u);
    for (const ServiceCall& text : texts) {
        EXPECT_STREQ(text.text, "Testfield");
        EXPECT_EQ(text.word[0], 10u);
    }
}

}  // namespace
