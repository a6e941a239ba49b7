/*
 * Wraps GIO and D-Bus calls so that failures come back as Result errors carrying the GError's
 * message. existing_file_uri checks a path and turns it into a URI, the form the launch and reveal
 * functions take; those two hand their URI on unchecked, while move_to_trash starts from a path.
 * No state is kept between calls.
 */
#include "platform/desktop.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <gio/gio.h>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

namespace tessary::platform {

namespace {

Error gio_error(const GError* e) { return make_error(e && e->message ? e->message : "unknown error"); }

}  // namespace

Result<std::string> existing_file_uri(std::string_view path, EntryKind kind) {
    // Must come before c_str() is used: stat would stop at an embedded NUL and test a different,
    // shorter path.
    if (has_nul_byte(path)) return make_error(std::string(kNulInDataText));
    if (path.empty() || path.front() != '/') return make_error("not an absolute file path");
    const std::string text(path);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes as regular_file and a
    // dangling link fails as missing.
    if (::stat(text.c_str(), &st) != 0) return make_error(os_error_text(errno));
    if (kind == EntryKind::regular_file && !S_ISREG(st.st_mode)) return make_error("not a regular file");
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(text.c_str(), nullptr, &error);
    if (uri == nullptr) return gio_error(error);
    return std::string(uri);
}

Result<void> move_to_trash(std::string_view path) {
    const std::string text(path);
    g_autoptr(GFile) file = g_file_new_for_path(text.c_str());
    g_autoptr(GError) error = nullptr;
    if (!g_file_trash(file, nullptr, &error)) return gio_error(error);
    return {};
}

Result<void> launch_default_for_uri(const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return gio_error(error);
    return {};
}

Result<void> show_item_in_file_manager(const std::string& uri, int timeout_ms) {
    // A connection of its own for each call: the session address is read
    // now, and nothing stays open between reveals.
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return gio_error(error);
    // MESSAGE_BUS_CONNECTION makes GIO send the Hello call that a bus requires before it routes
    // messages.
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) return gio_error(error);

    const gchar* uris[] = {uri.c_str(), nullptr};
    // "^as" reads uris up to its nullptr end; the last "s" is an empty startup id. timeout_ms
    // bounds this call only, not the connecting above.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    // Closed before reply is tested, so both outcomes release the connection; the null error
    // argument leaves the call's own error intact.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    if (reply == nullptr) return gio_error(error);
    return {};
}

}  // namespace tessary::platform
