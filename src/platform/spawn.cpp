/*
 * Launches a program through posix_spawn and returns without waiting for it. Arguments are checked
 * first, then the child's signal state and standard input are described in two attribute objects,
 * which are destroyed whether or not the launch worked.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>

#include <csignal>
#include <spawn.h>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace tessary::platform {

Result<void> PosixSpawner::spawn_detached(const std::string& program, const std::vector<std::string>& argv) {
    // The texts are passed on as C strings, which would end at the first NUL and reach the child
    // cut short.
    if (has_nul_byte(program)) return make_error(std::string(kNulInDataText));
    for (const auto& a : argv)
        if (has_nul_byte(a)) return make_error(std::string(kNulInDataText));
    // These pointers borrow from `argv`, and the null pointer at the end marks where the list
    // stops.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Worker threads may block signals; the child starts with none blocked
    // and every signal at its default action.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number and does not report it through errno.
    if (rc != 0) return make_error(os_error_text(rc));
    return {};
}

}  // namespace tessary::platform
