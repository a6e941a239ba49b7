#pragma once
// A private desktop for the tests: HOME, the XDG folders and the session bus
// address point into one temporary folder before any GLib call, so no real
// application, file manager or Trash of this machine is ever reached. GLib
// reads these once per process, so the sandbox is process-wide. The test
// files live under the same folder, on the same file system as the home
// Trash (GIO refuses a home Trash on another one).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace tessary::testing {

class DesktopSandbox {
public:
    DesktopSandbox() : root_(folder_.path()) {
        const auto home = root_ / "home";
        for (const auto& d : {home / ".local/share", home / ".config", home / ".cache", root_ / "share",
                              root_ / "etc-xdg", root_ / "run", root_ / "files"})
            std::filesystem::create_directories(d);
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root_ / "etc-xdg").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "GTK_USE_PORTAL", "GDK_BACKEND"}) ::unsetenv(v);
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path trash() const { return root_ / "home/.local/share/Trash"; }
    // Where tests put the files they act on.
    std::filesystem::path files() const { return root_ / "files"; }

private:
    TempFolder folder_{"desktop"};
    std::filesystem::path root_;
};

inline const DesktopSandbox kDesktopSandbox;

}  // namespace tessary::testing
