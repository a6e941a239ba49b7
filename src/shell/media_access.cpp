/*
 * Opens a file through the file commands' access check and turns the outcome into the media
 * server's answer, passing the descriptor on; a status other than opened or missing becomes
 * forbidden.
 */
#include "shell/media_access.hpp"

#include "commands/path_access.hpp"

namespace tessary::shell {

MediaFile open_media_file(const AppState& state, std::string_view path) {
    VisibleFileOpen opened = open_user_visible_file(state, path);
    MediaFile file;
    switch (opened.status) {
        case VisibleFileOpen::Status::opened: file.status = MediaFile::Status::serve; break;
        case VisibleFileOpen::Status::missing: file.status = MediaFile::Status::not_found; break;
        default: file.status = MediaFile::Status::forbidden; break;
    }
    file.fd = std::move(opened.fd);
    return file;
}

}  // namespace tessary::shell
