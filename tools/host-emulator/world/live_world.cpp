/*
 * Turns lines of text into the state of one frame at a time. nextFrame gathers key events until a
 * frame line gives the position and camera tag; the getters then answer from that stored state,
 * whatever time they are asked for, so it must run before them. Ground heights come from the
 * shared scenario functions, given whichever terrain grid applies.
 */
#include "world/live_world.h"

#include "scenario/input_error.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sstream>

namespace {

const char kInput[] = "standard input";

// As the scenario names a key: by its name where it has one, then the
// word where it is not 1.
std::string keyName(int32_t code, int32_t word)
{
    // An unnamed code 70 gives "code 70" with word 1 and "code 70 word 2" with word 2.
    std::string name = "code " + std::to_string(code);
    for (const KeyName& k : kKeyNames)
        if (k.code == code)
            name = k.name;
    return word == 1 ? name : name + " word " + std::to_string(word);
}

bool finite(const Position& p)
{
    return std::isfinite(p.h0) && std::isfinite(p.h1) && std::isfinite(p.alt) &&
           std::fabs(p.h0) <= kLargestCoordinate && std::fabs(p.h1) <= kLargestCoordinate &&
           std::fabs(p.alt) <= kLargestCoordinate;
}

}  // namespace

LiveWorld::LiveWorld(const Scenario& scenario, FILE* in, TerrainGrid terrain)
    : scenario_(scenario), source_(scenario), in_(in), terrain_(std::move(terrain))
{
    // In text mode the C library would take a Ctrl-Z byte as the end of the input.
    _setmode(_fileno(in_), _O_BINARY);
}

bool LiveWorld::nextFrame(double t)
{
    keys_.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, in_) != nullptr) {
        ++line_;
        std::istringstream words(buffer);
        std::string what, tag, extra;
        words >> what;
        if (what == "end")
            return false;
        if (what == "key") {
            KeyEvent k;
            if (!(words >> k.code >> k.word) || (words >> extra))
                throw InputError(kInput, line_, "a key line is \"key CODE WORD\"");
            k.t = t;
            k.name = keyName(k.code, k.word);
            keys_.push_back(k);
        } else if (what == "frame") {
            Position& p = aircraft_;
            // The tag's length is checked here because its four characters are indexed below.
            if (!(words >> p.h0 >> p.h1 >> p.alt >> tag) || tag.size() != 4 || (words >> extra) || !finite(p))
                throw InputError(kInput, line_, "a frame line is \"frame H0 H1 ALT TAG\", numbers within 1e15");
            activeTag_ = makeFourCharTag({tag[0], tag[1], tag[2], tag[3], 0});
            return true;
        } else {
            throw InputError(kInput, line_, "unknown line " + echoed(std::string(buffer, strcspn(buffer, "\n"))));
        }
    }
    return false;
}

Position LiveWorld::aircraftAt(double t)
{
    (void)t;
    return aircraft_;
}

FourCharTag LiveWorld::activeCameraAt(double t) const
{
    (void)t;
    return activeTag_;
}

const TerrainGrid* LiveWorld::terrain() const
{
    // May still be null, when the scenario has no grid either; groundOf then starts from the flat
    // elevation.
    return terrain_.heights.empty() ? source_.terrain.get() : &terrain_;
}

double LiveWorld::groundAt(double h0, double h1) const
{
    // The hill grid yields indices into source_.hills, so both must come from the same scenario.
    return groundOf(source_, terrain(), h0, h1, &scenario_.hillGrid());
}

double LiveWorld::groundDetail() const
{
    return groundDetailOf(source_, terrain());
}
