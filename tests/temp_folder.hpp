#pragma once
// The one temporary folder of the tests and benchmarks: a fresh folder under
// the system's temporary folder, removed with everything in it when the
// object goes. A folder that cannot be made, a file that cannot be written
// and a folder that cannot be removed fail loudly: the first two throw
// (a test reports the exception as its failure), the last names the folder
// on stderr and aborts, which fails the test that held it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessary::testing {

class TempFolder {
public:
    // `tag` goes into the folder's name, to tell whose folder is left over.
    explicit TempFolder(std::string_view tag = "test") {
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
        std::string tmpl = (base / ("tessary-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("cannot create " + tmpl + ": " + std::strerror(errno));
        root_ = tmpl;
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // Folders a test made unreadable or unwritable are opened again first.
        ::chmod(root_.c_str(), 0755);
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        ec.clear();
        std::filesystem::remove_all(path_, ec);
        if (ec || std::filesystem::exists(std::filesystem::symlink_status(path_))) {
            std::fprintf(stderr, "cannot remove the temporary folder %s: %s\n", root_.c_str(),
                         ec ? ec.message().c_str() : "it is still there");
            std::abort();
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& root() const { return root_; }
    // The path text of `rel` below the folder.
    std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

    // Writes `content` at `rel` (parents made), returning the full path text.
    std::string write(std::string_view rel, std::string_view content = "data") const {
        const std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + p);
        return p;
    }
    // `head`, then a hole up to `offset`, then `tail`: a sparse file.
    std::string write_sparse(std::string_view rel, std::string_view head, uint64_t offset,
                             std::string_view tail) const {
        const std::string p = write(rel, head);
        std::filesystem::resize_file(p, offset);
        std::ofstream out(p, std::ios::binary | std::ios::in | std::ios::ate);
        out.write(tail.data(), std::streamsize(tail.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + p);
        return p;
    }
    std::string mkdir(std::string_view rel) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::string root_;
    std::filesystem::path path_;
};

}  // namespace tessary::testing
