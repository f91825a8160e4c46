/*
 * Turns a flight plan into one string of bytes and back. planBytes writes the members in a fixed
 * order, and planOf reads them in that same order into a fresh plan. The bytes carry no member
 * names, so the two functions must change together. Lists go through putList and getList, which
 * share one layout: the count, then the items.
 */
#include "flight/flight_plan.h"

#include "flight/wire_bytes.h"

#include <stdexcept>

namespace {

const size_t kLongestText = 1 << 20;

template <typename T, typename Fn>
void putList(ByteWriter* out, const std::vector<T>& list, Fn each)
{
    // The count goes first, as 32 bits, so that getList knows where the list stops; an empty list
    // is a bare 0.
    out->put(uint32_t(list.size()));
    for (const T& item : list)
        each(item);
}

// Each item read by `each`, which answers false for one cut short.
template <typename T, typename Fn>
bool getList(ByteReader* in, std::vector<T>* list, Fn each)
{
    uint32_t count = 0;
    if (!in->get(&count))
        return false;
    // The list grows item by item rather than to the count at once, so a count larger than the
    // bytes behind it ends at the first item that fails to read. The items read so far stay in the
    // list.
    for (uint32_t i = 0; i < count; ++i) {
        list->emplace_back();
        if (!each(&list->back()))
            return false;
    }
    return true;
}

}  // namespace

std::string planBytes(const FlightPlan& plan)
{
    std::string bytes;
    ByteWriter out(&bytes);
    const Scenario& s = plan.scenario;
    out.putText(plan.dll);
    out.put(plan.live);
    out.putText(plan.terrain);
    out.putText(s.file);
    out.putText(s.trackFile);
    out.putText(s.terrainFile);
    out.put(s.trackRows);
    out.put(s.trackFirst);
    out.put(s.trackLast);
    out.put(s.groundElevation);
    out.put(s.frameRate);
    out.put(s.start);
    out.put(s.end);
    out.put(s.distance);
    putList(&out, s.sites, [&](const Site& site) {
        out.putText(site.name);
        out.put(site.position);
    });
    putList(&out, s.hills, [&](const Hill& hill) { out.put(hill); });
    putList(&out, s.path, [&](const PathPoint& point) { out.put(point); });
    // Items that hold a text are written member by member, with the text through putText; hills
    // and path points go out whole.
    putList(&out, s.otherCameras, [&](const OtherCamera& c) {
        out.put(c.from), out.put(c.to), out.put(c.tag);
        out.putText(c.tagText);
    });
    putList(&out, s.keys, [&](const KeyEvent& k) {
        out.put(k.t), out.put(k.code), out.put(k.word);
        out.putText(k.name);
    });
    return bytes;
}

FlightPlan planOf(const std::string& bytes)
{
    FlightPlan plan;
    Scenario& s = plan.scenario;
    ByteReader in(bytes);
    // The && chain stops at the first failed read, and `whole` then keeps every later list from
    // being read out of step.
    bool whole = in.getText(&plan.dll, kLongestText) && in.get(&plan.live) &&
                 in.getText(&plan.terrain, kLongestText) && in.getText(&s.file, kLongestText) &&
                 in.getText(&s.trackFile, kLongestText) &&
                 in.getText(&s.terrainFile, kLongestText) && in.get(&s.trackRows) && in.get(&s.trackFirst) &&
                 in.get(&s.trackLast) && in.get(&s.groundElevation) && in.get(&s.frameRate) && in.get(&s.start) &&
                 in.get(&s.end) && in.get(&s.distance);
    whole = whole && getList(&in, &s.sites, [&](Site* site) {
        return in.getText(&site->name, kLongestText) && in.get(&site->position);
    });
    whole = whole && getList(&in, &s.hills, [&](Hill* hill) { return in.get(hill); });
    whole = whole && getList(&in, &s.path, [&](PathPoint* point) { return in.get(point); });
    whole = whole && getList(&in, &s.otherCameras, [&](OtherCamera* c) {
        // The tag's text has its own bound of 4, not kLongestText.
        return in.get(&c->from) && in.get(&c->to) && in.get(&c->tag) && in.getText(&c->tagText, 4);
    });
    whole = whole && getList(&in, &s.keys, [&](KeyEvent* k) {
        return in.get(&k->t) && in.get(&k->code) && in.get(&k->word) && in.getText(&k->name, kLongestText);
    });
    // Bytes left over count as a failure too: they mean that writer and reader disagree on the
    // layout. A partly filled plan never reaches the caller.
    if (!whole || !in.atEnd())
        throw std::runtime_error("the flight plan is cut short");
    return plan;
}
