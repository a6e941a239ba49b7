#pragma once
// What a root's new watches could not see: the changes made in it between
// the start of the watch registration and the moment each of its folders
// got its watch. Every such change leaves a change time from the start on,
// on the file (written, created, moved in) or on its folder (an entry added,
// removed or renamed), so one walk after the watches are in place finds them
// all; together with the watches nothing made after the start is lost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "db/database.hpp"
#include "watcher/sync_message.hpp"

namespace tessary {

// The earliest change time that counts: the moment of the call less
// `margin` (file times come from a coarser clock than this one).
struct ChangeCutoff {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};
ChangeCutoff change_cutoff_before_now(std::chrono::milliseconds margin);

// Walks `root` (already watched) and sends, as the watches would have:
// every file whose change time is from the cutoff on (a modify event); and
// for each folder whose own change time is, the files in it that the
// catalog does not hold (modify) and the catalog's files and folders in or
// below it that are gone (remove; folder removals flagged as such). The
// router then decides each path by what stands there. `stop` ends the walk
// early (at close).
void catch_up_root(const std::string& root, const ChangeCutoff& cutoff, Database* db,
                   const std::function<void(FileChangeEvent)>& send, const std::function<bool()>& stop);

}  // namespace tessary
