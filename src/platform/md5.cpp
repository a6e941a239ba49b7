#include "platform/md5.hpp"

#include <glib.h>

namespace tessary::platform {

std::string md5_hex(std::string_view bytes) {
    // GLib's digest keeps no per-thread state: OpenSSL 3 leaves an error
    // queue on every pool thread that hashed, which outlives the pool.
    g_autofree gchar* hex = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    return std::string(hex);
}

}  // namespace tessary::platform
