/*
 * Hands files to the desktop through GIO: it checks a path and turns it into a URI, moves files to
 * the trash, opens a URI with the default application, or asks the file manager over D-Bus to show
 * an item. existing_file_uri yields the URI form that opening and showing take, while trashing
 * takes a plain path. The calls are synchronous, and GLib failures come back as an Error through
 * gio_error.
 */
#include "platform/desktop.hpp"

#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include <gio/gio.h>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

namespace tessary::platform {

namespace {

// GLib memory must go back through GLib's own functions, so the smart pointers need these
// deleters.
struct GErrorFree { void operator()(GError* e) const { g_error_free(e); } };
struct GObjectUnref { void operator()(gpointer o) const { g_object_unref(o); } };
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of `raw` and frees it on return; null is accepted and gives "unknown error".
Error gio_error(GError* raw) {
    ErrorPtr e(raw);
    return make_error(e && e->message ? e->message : "unknown error");
}

}  // namespace

Result<std::string> existing_file_uri(std::string_view path, EntryKind kind) {
    // Must come before c_str() is used, which would end the path at the first NUL and test another
    // file.
    if (has_nul_byte(path)) return make_error(std::string(kNulInDataText));
    if (path.empty() || path.front() != '/') return make_error("not an absolute file path");
    const std::string text(path);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes and a dangling one fails.
    if (::stat(text.c_str(), &st) != 0) return make_error(os_error_text(errno));
    if (kind == EntryKind::regular_file && !S_ISREG(st.st_mode)) return make_error("not a regular file");
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(text.c_str(), nullptr, &error);
    if (uri == nullptr) return gio_error(error);
    std::string out(uri);
    g_free(uri);
    return out;
}

Result<void> move_to_trash(std::string_view path) {
    const std::string text(path);
    ObjectPtr<GFile> file(g_file_new_for_path(text.c_str()));
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) return gio_error(error);
    return {};
}

Result<void> launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return gio_error(error);
    return {};
}

Result<void> show_item_in_file_manager(const std::string& uri, int timeout_ms) {
    // A connection of its own for each call: the session address is read
    // now, and nothing stays open between reveals.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return gio_error(error);
    ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    // Freed before the check, so the failure path releases it too.
    g_free(address);
    if (!bus) return gio_error(error);

    const gchar* uris[] = {uri.c_str(), nullptr};
    // "^as" reads a null-terminated string array, hence the nullptr ending `uris`; the last "s" is
    // an empty startup id.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    // Closes on success and failure alike, and passes no error slot, so `error` still holds the
    // call's own failure.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (reply == nullptr) return gio_error(error);
    g_variant_unref(reply);
    return {};
}

}  // namespace tessary::platform
