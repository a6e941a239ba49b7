#include "platform/md5.hpp"

#include <glib.h>

namespace tessary::platform {

std::string md5_hex(std::string_view bytes) {
    // GLib's digest keeps no per-thread state: OpenSSL 3 leaves an error
    // queue on every pool thread that hashed, which outlives the pool.
    gchar* hex = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(hex);
    g_free(hex);
    return out;
}

}  // namespace tessary::platform
