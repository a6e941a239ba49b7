/*
 * Maps a media kind to its lower-case JSON name; a value outside the enum also comes out as
 * "other".
 */
#include "model/records.hpp"

namespace tessary {

const char* media_type_text(MediaType t) {
    switch (t) {
        case MediaType::Image: return "image";
        case MediaType::Video: return "video";
        case MediaType::Audio: return "audio";
        case MediaType::Text: return "text";
        case MediaType::Other: break;
    }
    return "other";
}

}  // namespace tessary
