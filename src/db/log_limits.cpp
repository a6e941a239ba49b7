#include "db/log_limits.hpp"

#include "db/read_connections.hpp"

namespace tessary {

namespace {

int checkpoint_after_commit(void* arg, sqlite3* c, const char* schema, int frames) {
    const LogCheckpoints& cp = *static_cast<const LogCheckpoints*>(arg);
    if (frames < cp.limits.checkpoint_frames) return SQLITE_OK;
    (void)sqlite3_wal_checkpoint_v2(c, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (frames >= cp.limits.restart_frames) {
        // The passive checkpoint copied all but what the reads now under
        // way keep; the reads wait only for the rest.
        cp.readers->closed(
            [&] { (void)sqlite3_wal_checkpoint_v2(c, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr); });
    }
    return SQLITE_OK;  // a checkpoint that did less is no failure of the commit
}

}  // namespace

void limit_the_log(sqlite3* c, LogCheckpoints* checkpoints) {
    sqlite3_wal_hook(c, checkpoint_after_commit, checkpoints);
}

}  // namespace tessary
