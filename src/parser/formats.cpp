/*
 * Maps a lower-case extension to its media kind and reader through a fixed table searched from the
 * top. Related extensions share a reader, and adding a format means adding a row whose reader has
 * the FormatReader signature or is nullptr. A null reader is not the same as a missing row: the
 * lookup still succeeds and the kind is known.
 */
#include "parser/formats.hpp"

#include <array>

#include "parser/containers.hpp"

namespace tessary {

namespace {

constexpr MediaType kImage = MediaType::Image, kVideo = MediaType::Video, kAudio = MediaType::Audio,
                    kText = MediaType::Text;

// The size must match the rows: one row too many does not compile, and one too few leaves a blank
// last row whose empty extension matches a file name without one.
constexpr std::array<FileFormat, 29> kFileFormats{{
    {"png", kImage, read_png_text_chunks},
    {"jpg", kImage, read_jpeg_metadata},
    {"jpeg", kImage, read_jpeg_metadata},
    {"webp", kImage, read_webp_metadata},
    {"gif", kImage, nullptr},
    {"bmp", kImage, nullptr},
    {"avif", kImage, nullptr},
    {"mp4", kVideo, read_mp4_file_metadata},
    {"mov", kVideo, read_mp4_file_metadata},
    {"m4v", kVideo, read_mp4_file_metadata},
    {"mkv", kVideo, read_webm_dimensions},
    {"webm", kVideo, read_webm_dimensions},
    {"avi", kVideo, nullptr},
    {"wmv", kVideo, nullptr},
    {"flv", kVideo, nullptr},
    // The audio reader itself tells the containers it knows from the rest.
    {"mp3", kAudio, read_audio_metadata},
    {"wav", kAudio, read_audio_metadata},
    {"ogg", kAudio, read_audio_metadata},
    {"m4a", kAudio, read_audio_metadata},
    {"aac", kAudio, read_audio_metadata},
    {"flac", kAudio, read_audio_metadata},
    {"opus", kAudio, read_audio_metadata},
    {"txt", kText, read_text_file_metadata},
    {"md", kText, read_text_file_metadata},
    {"json", kText, read_text_file_metadata},
    {"yaml", kText, read_text_file_metadata},
    {"yml", kText, read_text_file_metadata},
    {"log", kText, nullptr},
    {"csv", kText, nullptr},
}};

}  // namespace

const FileFormat* find_file_format(std::string_view extension) {
    for (const FileFormat& f : kFileFormats)
        if (f.extension == extension) return &f;
    return nullptr;
}

}  // namespace tessary
