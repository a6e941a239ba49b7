#pragma once
// The writer's checkpoints after its commits, in place of SQLite's
// automatic one. Readers beside the writer keep the frames of their
// snapshots in the log: while one reads, a checkpoint stops short of them
// and the log cannot start over, so under steady reading the log of a long
// scan would grow by all it writes. Past a bound the checkpoint therefore
// closes the read gate, waits for the reads inside (one read at most) and
// starts the log over.
#include <sqlite3.h>

namespace tessary {

class ReadGate;

struct LogLimits {
    // A passive checkpoint from this many frames on: 16,384 pages (64 MiB)
    // instead of SQLite's 1,000. A scan writes its chunks in a run, and a
    // checkpoint every 4 MiB copied the same index pages into the file
    // again and again and synced it each time. The scans, the maintenance
    // commands and the exit still end with the truncating checkpoint.
    int checkpoint_frames = 16384;
    // The checkpoint that waits for the readers and starts the log over.
    int restart_frames = 32768;
};

inline constexpr LogLimits kCatalogLogLimits{};

// What the checkpoints after a commit go by: the limits and the gate of
// the connection's readers.
struct LogCheckpoints {
    LogLimits limits;
    ReadGate* readers;
};

// Installs the checkpoints on the writer's connection; `checkpoints`
// outlives it.
void limit_the_log(sqlite3* c, LogCheckpoints* checkpoints);

}  // namespace tessary
