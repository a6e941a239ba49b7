#pragma once
// Starting a program without waiting for it: argv only, never a shell.
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessary::platform {

class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;
    // Starts `program` with `argv` (argv[0] included), this process's
    // environment and working folder, and releases it at once. The program's
    // standard input is /dev/null: it never reads this process's input.
    virtual Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& argv) = 0;
};

// posix_spawn with the signal mask and dispositions reset for the child.
class PosixSpawner final : public ProcessSpawner {
public:
    Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& argv) override;
};

}  // namespace tessary::platform
