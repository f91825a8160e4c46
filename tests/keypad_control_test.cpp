/*
 * Presses keypad keys through HandleKey and checks its answer, the zoom, height mode and height
 * offset left in cameraState, and the services the host logged. A press first needs a live camera,
 * then asks the host for the active camera's tag, and only when that matches does it act on the
 * code and show the status line. That line appears even for a code that is not handled. Tests set
 * the starting state directly or reach it by earlier presses, and some run an update to see the
 * settings move the camera.
 */
#include "tests/plugin_fixture.h"

#include <math.h>

namespace {

const int32_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kMinus = 0x4A, kLeft = 0x4B;
const int32_t kRight = 0x4D, kPlus = 0x4E, kDown = 0x50, kPgDn = 0x51;

// The settings a key may change, used both as the starting state and as the expected outcome of a
// case.
struct Settings {
    double zoom;
    int32_t mode;
    double offset;
};

class KeypadControl : public PluginTest {
protected:
    // Writes the state directly, so a case can start from values that no key sets, such as mode 7.
    void set(const Settings& s)
    {
        cameraState.zoom = s.zoom;
        cameraState.heightMode = s.mode;
        cameraState.heightOffset = s.offset;
    }

    // The last text shown must be the status line, shown with the number 1.
    void expectStatusShown(const char* line)
    {
        // The guard keeps back() off an empty log. A failed ASSERT leaves only this helper, and
        // the calling test carries on.
        ASSERT_FALSE(calls.empty());
        const ServiceCall& last = calls.back();
        ASSERT_EQ(last.slot, kSlotShowText);
        EXPECT_STREQ(last.text, line);
        EXPECT_EQ(last.word[0], 1u);
        // The host must be given the buffer inside cameraState, not a temporary with the same
        // text.
        EXPECT_EQ(last.pointer[0], cameraState.statusText);
    }
};

TEST_F(KeypadControl, EachKeyHasItsEffectAndAnswer)
{
    // Keypad 6 adds a tenth of the squared gap to 1: from 0.5 the gap is 0.5, so the step is 0.025
    // and the zoom 0.525; from -2 it is 9 / 10, giving -1.1. Keypad 4 subtracts 0.01 and stops at
    // -2, so -1.995 becomes -2.0 rather than -2.005. The offset moves by 0.25 only in mode 1, and
    // may go below zero. The last case shows that the whole code is compared, not its low byte.
    struct Case {
        const char* what;
        int32_t code;
        Settings before;
        Settings after;
        int32_t result;
    } cases[] = {
        {"KP8 chooses elevated", kUp, {0.3, 0, 1.0}, {0.3, 1, 1.0}, 1},
        {"KP2 chooses ground", kDown, {0.3, 1, 1.0}, {0.3, 0, 1.0}, 1},
        {"KP9 raises when elevated", kPgUp, {0.0, 1, 0.5}, {0.0, 1, 0.75}, 1},
        {"KP9 in ground mode", kPgUp, {0.0, 0, 0.5}, {0.0, 0, 0.5}, 1},
        {"KP9 in mode 7", kPgUp, {0.0, 7, 0.5}, {0.0, 7, 0.5}, 1},
        {"KP3 lowers when elevated", kPgDn, {0.0, 1, 0.5}, {0.0, 1, 0.25}, 1},
        {"KP3 below zero", kPgDn, {0.0, 1, 0.0}, {0.0, 1, -0.25}, 1},
        {"KP3 in ground mode", kPgDn, {0.0, 0, 0.5}, {0.0, 0, 0.5}, 1},
        {"minus resets zoom", kMinus, {0.7, 1, 2.0}, {0.0, 1, 2.0}, 1},
        {"plus sets 0.999", kPlus, {-1.5, 0, 0.0}, {0.999, 0, 0.0}, 1},
        {"KP4 steps back", kLeft, {0.5, 0, 0.0}, {0.49, 0, 0.0}, 1},
        {"KP4 clamps at -2", kLeft, {-1.995, 0, 0.0}, {-2.0, 0, 0.0}, 1},
        {"KP4 stays at -2", kLeft, {-2.0, 0, 0.0}, {-2.0, 0, 0.0}, 1},
        {"KP6 from 0", kRight, {0.0, 0, 0.0}, {0.1, 0, 0.0}, 1},
        {"KP6 from 0.5", kRight, {0.5, 0, 0.0}, {0.525, 0, 0.0}, 1},
        {"KP6 from -2", kRight, {-2.0, 0, 0.0}, {-1.1, 0, 0.0}, 1},
        {"KP6 from 0.999", kRight, {0.999, 0, 0.0}, {0.9990001, 0, 0.0}, 1},
        {"KP5 is not handled", 0x4C, {0.2, 1, 1.0}, {0.2, 1, 1.0}, 0},
        {"KP1 is not handled", 0x4F, {0.2, 1, 1.0}, {0.2, 1, 1.0}, 0},
        {"code 0", 0, {0.2, 1, 1.0}, {0.2, 1, 1.0}, 0},
        {"code -1", -1, {0.2, 1, 1.0}, {0.2, 1, 1.0}, 0},
        {"KP8 with a high bit", kUp | 0x100, {0.2, 0, 1.0}, {0.2, 0, 1.0}, 0},
    };
    for (const Case& c : cases) {
        restart();
        set(c.before);
        EXPECT_EQ(HandleKey(c.code, 1), c.result) << c.what;
        EXPECT_DOUBLE_EQ(cameraState.zoom, c.after.zoom) << c.what;
        EXPECT_EQ(cameraState.heightMode, c.after.mode) << c.what;
        EXPECT_DOUBLE_EQ(cameraState.heightOffset, c.after.offset) << c.what;
        // The longest line here, with a zoom such as -2.00, has 23 characters and so just fits
        // with its terminator.
        char line[24];
        formatStatusLine(line, sizeof line, c.after.zoom, c.after.mode);
        expectStatusShown(line);
        // Keypad 7 is missing from the table because it shows a second text, which this exact list
        // would reject.
        EXPECT_EQ(calledSlots(), (std::vector<int>{kSlotGetActiveCameraTag, kSlotShowText})) << c.what;
    }
}

TEST_F(KeypadControl, AHandledCodeWithAnotherWordChangesNothing)
{
    for (int32_t code : {kHome, kUp, kPgUp, kMinus, kLeft, kRight, kPlus, kDown, kPgDn}) {
        // 0x101 has 1 as its low byte, so it shows that the whole word must equal 1.
        for (int32_t word : {0, 2, -1, 0x101}) {
            restart();
            set({0.4, 1, 1.5});
            EXPECT_EQ(HandleKey(code, word), 0) << code << "/" << word;
            EXPECT_EQ(cameraState.zoom, 0.4);
            EXPECT_EQ(cameraState.heightMode, 1);
            EXPECT_EQ(cameraState.heightOffset, 1.5);
            EXPECT_EQ(callsOf(kSlotShowText).size(), 1u) << "only the status line";
            expectStatusShown("zoom : 0.40 - pos : up");
        }
    }
}

TEST_F(KeypadControl, WithoutALiveCameraEveryKeyAnswers0AndShowsNothing)
{
    cameraState.liveInstance = nullptr;
    for (int32_t code : {kHome, kUp, kRight, 0x4C})
        EXPECT_EQ(HandleKey(code, 1), 0);
    // Not even the active tag is asked for, so the test for a live camera must come before any
    // host call.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cameraState.zoom, 0.0);
    EXPECT_EQ(cameraState.heightMode, 0);
}

TEST_F(KeypadControl, WhileAnotherCameraIsActiveEveryKeyAnswers0AndShowsNothing)
{
    // "nrvo" is the camera's signature "orvn" reversed, which would catch a byte-order slip, and
    // "came" is the object type rather than the signature.
    for (FourCharTag other : {makeFourCharTag("nrvo"), FourCharTag(0), makeFourCharTag("came")}) {
        restart();
        world.activeTag = other;
        for (int32_t code : {kHome, kUp, kRight, 0x4C})
            EXPECT_EQ(HandleKey(code, 1), 0);
        // One tag query for each of the four presses, and nothing after it.
        EXPECT_EQ(calledSlots(), std::vector<int>(4, kSlotGetActiveCameraTag));
        EXPECT_EQ(cameraState.zoom, 0.0);
        EXPECT_EQ(cameraState.heightMode, 0);
    }
}

TEST_F(KeypadControl, RightApproachesButNeverReaches1)
{
    double previous = cameraState.zoom;
    for (int i = 0; i < 100000; ++i) {
        calls.clear();  // the log holds the calls of one press
        HandleKey(kRight, 1);
        ASSERT_LT(cameraState.zoom, 1.0) << "after " << i + 1 << " presses";
        ASSERT_GE(cameraState.zoom, previous);
        previous = cameraState.zoom;
    }
    // With a step of a tenth of the squared gap, the reciprocal of the gap grows by more than 0.1
    // a press. After 100000 presses it exceeds 10001, so the gap is below 0.0001.
    EXPECT_GT(cameraState.zoom, 0.9999);
    // Two decimals round the zoom up to 1.00 although it is still below 1.
    expectStatusShown("zoom : 1.00 - pos : do");
}

TEST_F(KeypadControl, HeightOffsetWaitsForTheNextElevatedMode)
{
    for (int32_t code : {kUp, kPgUp, kPgUp, kDown})
        EXPECT_EQ(HandleKey(code, 1), 1);
    EXPECT_EQ(cameraState.heightMode, 0);
    EXPECT_EQ(cameraState.heightOffset, 0.5);
    EXPECT_EQ(HandleKey(kPgUp, 1), 1);
    EXPECT_EQ(cameraState.heightOffset, 0.5) << "ground mode leaves the offset alone";

    // The next update follows the new settings.
    world.user = {300.0, 400.0, 1000.0};
    // Ground this low keeps the lift above the terrain from hiding the altitudes under test.
    world.ground = -1000.0f;
    update();
    EXPECT_EQ(positionOut.value.alt, 25.0) << "ground mode at zoom 0";
    HandleKey(kUp, 1);
    HandleKey(kRight, 1);
    update();
    // One press of keypad 6 takes the zoom from 0 to 0.1, and 30 and 40 are a tenth of the
    // aircraft's 300 and 400. The altitude now includes the 0.5 stored before ground mode was
    // chosen.
    EXPECT_EQ(positionOut.value.h0, 30.0);
    EXPECT_EQ(positionOut.value.h1, 40.0);
    EXPECT_EQ(positionOut.value.alt, 1005.5);
}

TEST_F(KeypadControl, Keypad7ShowsTheSiteNameThenTheStatusLine)
{
    EXPECT_EQ(HandleKey(kHome, 1), 1);
    std::vector<ServiceCall> texts = callsOf(kSlotShowText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].text, "") << "no site fetched yet";
    EXPECT_EQ(texts[0].word[0], 10u);
    EXPECT_EQ(texts[0].pointer[0], cameraState.site.name);
    EXPECT_STREQ(texts[1].text, "zoom : 0.00 - pos : do");
    EXPECT_EQ(texts[1].word[0], 1u);

    setSite("Kirkwall", 50.0, 50.0, 0.0);
    world.user = {60.0, 60.0, 100.0};
    // The name shown is the one in the site record, which this update fills; until then it is
    // empty, and ClearSiteRecord empties it again.
    update();
    calls.clear();
    HandleKey(kHome, 1);
    texts = callsOf(kSlotShowText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].text, "Kirkwall");
    EXPECT_EQ(texts[0].word[0], 10u);

    ClearSiteRecord();
    calls.clear();
    HandleKey(kHome, 1);
    EXPECT_STREQ(callsOf(kSlotShowText)[0].text, "");
}

TEST_F(KeypadControl, StatusLineShowsZoomAndMode)
{
    HandleKey(kUp, 1);
    // Plus sets 0.999, which prints as 1.00.
    HandleKey(kPlus, 1);
    expectStatusShown("zoom : 1.00 - pos : up");
    HandleKey(kDown, 1);
    HandleKey(kMinus, 1);
    expectStatusShown("zoom : 0.00 - pos : do");
    HandleKey(kLeft, 1);
    expectStatusShown("zoom : -0.01 - pos : do");
}

}  // namespace
