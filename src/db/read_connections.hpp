#pragma once
// The catalog's read connections: a few connections of their own on which
// the operations that only read run, each used by one thread at a time.
// Write-ahead logging lets them read beside the writer, so a scan's chunk
// never holds a read up; each read runs in one short read transaction (one
// snapshot, given up when the read ends), so a truncating checkpoint waits
// for one read at most.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/result.hpp"
#include "db/search_candidates.hpp"
#include "db/sqlite.hpp"

namespace tessary {

// A read connection and the search candidates its search_candidate
// function reads.
struct ReadConnection {
    std::unique_ptr<sql::Connection> conn;
    std::unique_ptr<SearchCandidates> candidates;
};

class ReadConnections {
public:
    using Open = std::function<Result<std::unique_ptr<ReadConnection>>()>;

    // Up to `capacity` connections, each opened by `open` when first needed.
    ReadConnections(Open open, size_t capacity);
    ReadConnections(const ReadConnections&) = delete;
    ReadConnections& operator=(const ReadConnections&) = delete;

    // A connection lent to one thread until the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& o) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        explicit operator bool() const { return conn_ != nullptr; }
        ReadConnection& operator*() const { return *conn_; }
        ReadConnection* operator->() const { return conn_.get(); }

    private:
        friend class ReadConnections;
        Lease(ReadConnections* pool, std::unique_ptr<ReadConnection> c) : pool_(pool), conn_(std::move(c)) {}
        ReadConnections* pool_ = nullptr;
        std::unique_ptr<ReadConnection> conn_;
    };

    // An idle connection, a new one while fewer than the capacity exist, or
    // else the next one given back. An empty lease when none can be had: no
    // connection opens (a catalog that cannot be read beside the writer),
    // and the caller reads on the writer's connection instead. A failed
    // open is not tried again; the connections already open serve.
    Lease take();

    // How many are open (idle or lent).
    size_t open_count();

private:
    void give_back(std::unique_ptr<ReadConnection> c);

    Open open_;
    std::mutex mutex_;
    std::condition_variable returned_;
    size_t capacity_;
    size_t opened_ = 0;
    size_t opening_ = 0;
    std::vector<std::unique_ptr<ReadConnection>> idle_;  // the last given back at the end
};

// Reads pass it while they hold a snapshot. A checkpoint that must wait
// until no read holds one (restarting or truncating the log) closes it: it
// waits for the reads inside and keeps new ones out until it is done, so
// steady reading can never starve it (SQLite's own wait polls, and a read
// that follows another at once takes the lock back before the poll).
class ReadGate {
public:
    void enter();
    void leave();
    // Runs `f` with no read inside and none let in; reads wait for it. One
    // caller at a time (the writer, under the catalog lock).
    template <class F>
    void closed(F&& f) {
        close();
        f();
        open();
    }

    // A read inside the gate for the life of the pass.
    class Pass {
    public:
        explicit Pass(ReadGate& g) : g_(g) { g_.enter(); }
        ~Pass() { g_.leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        ReadGate& g_;
    };

private:
    void close();
    void open();

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t inside_ = 0;
    bool closed_ = false;
};

}  // namespace tessary
