// Every container reader on the same bytes: the input is placed in a memory
// file reached through one link per extension.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "parser/extract.hpp"

namespace {

struct Links {
    int fd = -1;
    std::filesystem::path dir;
    std::vector<std::filesystem::path> paths;
    Links() {
        fd = memfd_create("tessary-fuzz", MFD_CLOEXEC);
        // mkdtemp replaces the X's in place, so the template has to be a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-fuzz-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        // The links lead to the open descriptor, so new contents written to the memory file show
        // through all of them without touching the folder again.
        const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
        for (const char* ext : {"png", "jpg", "webp", "mp4", "webm", "mp3", "wav", "flac", "ogg", "json"}) {
            paths.push_back(dir / (std::string("input.") + ext));
            std::filesystem::create_symlink(target, paths.back());
        }
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~Links() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Links links;
    // Emptying the file first keeps an old tail out: 100 bytes written over 5,000 would otherwise
    // leave 4,900 behind. An input of size 0 leaves the file empty.
    if (::ftruncate(links.fd, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(links.fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    for (const auto& p : links.paths) {
        const tessary::ParsedFileInfo info = tessary::extract_file_metadata(p);
        // Metadata that is present must name its tool; aborting makes the fuzzer report the input.
        if (info.metadata && info.metadata->tool_type.empty()) std::abort();
    }
    return 0;
}
