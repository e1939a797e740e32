/*
 * Turns input events and checksums into single text lines, and reads event lines back. An event
 * line opens with world, frame, device and action, and the device decides what follows: two
 * positions for a finger, one code for a key. formatEvent and parseEvent keep this same order, so
 * a change to one needs the other. parseEvents cuts a text into lines, gives each non-blank one to
 * parseEvent and stops at the first refusal.
 */
#include "e2e_records.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace e2e {

std::string formatEvent(const EventRecord& r) {
    char line[160];
    const bool down = r.kind == EventRecord::fingerDown || r.kind == EventRecord::keyDown;
    if (r.kind == EventRecord::fingerDown || r.kind == EventRecord::fingerUp) {
        // Nine significant digits bring every float back exactly.
        snprintf(line, sizeof(line), "%" PRId32 " %" PRId64 " finger %s %.9g %.9g", r.world, r.frame,
                 down ? "down" : "up", double(r.x), double(r.y));
    } else {
        snprintf(line, sizeof(line), "%" PRId32 " %" PRId64 " key %s %" PRIu32, r.world, r.frame,
                 down ? "down" : "up", r.key);
    }
    return line;
}

std::string formatChecksum(int32_t world, int64_t frame, uint32_t crc) {
    char line[64];
    snprintf(line, sizeof(line), "%" PRId32 " %" PRId64 " %08" PRIx32, world, frame, crc);
    return line;
}

namespace {

bool parseEvent(const std::string& line, EventRecord* r) {
    char kind[8] = "";
    char action[8] = "";
    int consumed = 0;
    // %7s leaves room for the ending zero in the 8-byte buffers, and %n is not counted in the
    // result, so four fields give 4.
    if (sscanf(line.c_str(), "%" SCNd32 " %" SCNd64 " %7s %7s %n", &r->world, &r->frame, kind, action,
               &consumed) != 4 ||
        r->world < -1 || r->frame < 0) {
        return false;
    }
    const bool down = strcmp(action, "down") == 0;
    if (!down && strcmp(action, "up") != 0) {
        return false;
    }
    const char* rest = line.c_str() + consumed;
    int tail = 0;
    if (strcmp(kind, "finger") == 0) {
        r->kind = down ? EventRecord::fingerDown : EventRecord::fingerUp;
        // The blank before %n also takes a trailing carriage return, so rest[tail] is 0 unless
        // something else follows, as in "1 2 3". %f reads "inf" and "nan", hence the finite test.
        return sscanf(rest, "%f %f %n", &r->x, &r->y, &tail) == 2 && rest[tail] == 0 && std::isfinite(r->x) &&
               std::isfinite(r->y);
    }
    if (strcmp(kind, "key") == 0) {
        r->kind = down ? EventRecord::keyDown : EventRecord::keyUp;
        // A sign would wrap in %u.
        return rest[0] >= '0' && rest[0] <= '9' && sscanf(rest, "%" SCNu32 " %n", &r->key, &tail) == 1 &&
               rest[tail] == 0;
    }
    return false;
}

} // namespace

// After a failure `records` still holds the events read before the bad line.
bool parseEvents(const std::string& text, std::vector<EventRecord>* records, std::string* error) {
    records->clear();
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string content = text.substr(start, end - start);
        start = end + 1;
        if (content.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        EventRecord record;
        if (!parseEvent(content, &record)) {
            *error = "line " + std::to_string(line) + ": not an event: '" + content + "'";
            return false;
        }
        records->push_back(record);
    }
    return true;
}

} // namespace e2e
