/*
 * Assembles small PNG, JPEG, WebP, MP4 and ID3 files in memory as strings, so that parser tests
 * need no binary fixtures. Integer helpers for both byte orders sit at the bottom, chunk, segment,
 * box and frame builders add the lengths and checksums, and the file builders wrap those in
 * signatures and headers. Each builder returns its bytes, so pieces nest and join by plain
 * concatenation, and a test can cut or corrupt the result afterwards.
 */
#pragma once
// Byte builders for container fixtures.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include <zlib.h>

#include "../temp_folder.hpp"

namespace tessary::testing {

// Takes ints so that values such as 0xFF can be listed without a narrowing error; each is cut down
// to one byte.
inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}
inline std::string be16(uint32_t v) { return bytes({int(v >> 8 & 0xFF), int(v & 0xFF)}); }
inline std::string be32(uint32_t v) {
    return bytes({int(v >> 24 & 0xFF), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}
inline std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
inline std::string le16(uint32_t v) { return bytes({int(v & 0xFF), int(v >> 8 & 0xFF)}); }
// Low half first: 0x11223344 becomes 44 33 22 11.
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Built with an explicit count because a "\0" literal converted to a string would be empty.
inline std::string nul() { return std::string(1, '\0'); }

// PNG --------------------------------------------------------------------
inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string body = std::string(type) + std::string(data);
    // The checksum covers the type and the data but not the length field, and the length counts
    // the data alone.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}
inline std::string png_signature() { return bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }
inline std::string png_ihdr(uint32_t w, uint32_t h) {
    // Two four-byte sizes and five more bytes make up the 13 bytes an IHDR body must have.
    return png_chunk("IHDR", be32(w) + be32(h) + bytes({8, 6, 0, 0, 0}));
}
inline std::string png_text(std::string_view key, std::string_view text) {
    return png_chunk("tEXt", std::string(key) + nul() + std::string(text));
}
inline std::string deflate(std::string_view in) {
    // The buffer starts at the worst-case size. compress then stores the real length in n, and the
    // resize drops the unused tail.
    uLongf n = compressBound(uLong(in.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()));
    out.resize(n);
    return out;
}
inline std::string png_itxt(std::string_view key, std::string_view text, bool compressed = false) {
    // After the key come the compression flag and method, the language tag and an empty translated
    // key, each of these two ended by a zero byte. Only the text itself is compressed.
    return png_chunk("iTXt", std::string(key) + nul() + bytes({compressed ? 1 : 0, 0}) + "en" + nul() + nul() +
                                 (compressed ? deflate(text) : std::string(text)));
}
inline std::string png_iend() { return png_chunk("IEND", ""); }
inline std::string png_file(std::initializer_list<std::string> chunks, uint32_t w = 64, uint32_t h = 32) {
    std::string s = png_signature() + png_ihdr(w, h);
    for (const auto& c : chunks) s += c;
    return s + png_iend();
}

// JPEG -------------------------------------------------------------------
inline std::string jpeg_segment(int marker, std::string_view payload) {
    // The length includes its own two bytes but not the marker, so a 10-byte payload is stored as
    // 12. Payloads over 65533 bytes would overflow the field.
    return bytes({0xFF, marker}) + be16(uint32_t(payload.size() + 2)) + std::string(payload);
}
inline std::string jpeg_sof(int marker, uint32_t w, uint32_t h) {
    // Height comes before width in a JPEG frame header, the reverse of the parameter order.
    return jpeg_segment(marker, bytes({8}) + be16(h) + be16(w) + bytes({3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
}
inline std::string jpeg_file(std::initializer_list<std::string> segments) {
    std::string s = bytes({0xFF, 0xD8});
    for (const auto& seg : segments) s += seg;
    return s + bytes({0xFF, 0xDA}) + std::string(16, 'x') + bytes({0xFF, 0xD9});
}

// EXIF block ("Exif\0\0" + little-endian TIFF) with one UserComment in the EXIF IFD.
inline std::string exif_with_user_comment(std::string_view comment_value) {
    // Offsets count from the "II" mark, not from the Exif prefix. The header takes 8 bytes and
    // IFD0 takes 2 + 12 + 4 = 18, which puts the EXIF IFD at 26.
    std::string tiff = "II" + le16(42) + le32(8);
    // IFD0: one entry, the EXIF IFD pointer.
    tiff += le16(1) + le16(0x8769) + le16(4) + le32(1) + le32(26) + le32(0);
    // EXIF IFD at 26: one entry, UserComment (UNDEFINED) stored after it.
    const uint32_t data_at = 26 + 2 + 12 + 4;
    // The value lands at 26 + 18 = 44. TIFF keeps values of up to four bytes inside the entry
    // itself, so the comment must be longer than that for this offset to be right.
    tiff += le16(1) + le16(0x9286) + le16(7) + le32(uint32_t(comment_value.size())) + le32(data_at) + le32(0);
    tiff += std::string(comment_value);
    tiff += std::string(16, '\0');  // trailing bytes as real blocks have them
    return std::string("Exif\0\0", 6) + tiff;
}
inline std::string utf16(std::string_view ascii, bool big_endian) {
    std::string out;
    // Widens ASCII only and adds no byte order mark: "A" gives 00 41 in big-endian order and 41 00
    // in little-endian.
    for (char c : ascii) out += big_endian ? nul() + c : std::string(1, c) + nul();
    return out;
}

// RIFF / WebP --------------------------------------------------------------
inline std::string riff_chunk(std::string_view code, std::string_view data) {
    std::string s = std::string(code) + le32(uint32_t(data.size())) + std::string(data);
    // RIFF chunks start on even offsets. The padding byte is not counted, so 3 bytes of data store
    // size 3 but occupy 4.
    if (data.size() % 2) s.push_back('\0');
    return s;
}
inline std::string webp_file(std::initializer_list<std::string> chunks) {
    std::string body = "WEBP";
    for (const auto& c : chunks) body += c;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}
inline std::string vp8x(uint32_t w, uint32_t h) {
    // VP8X stores each dimension minus one in 24 little-endian bits, so 64 becomes 3F 00 00. Both
    // sizes must be at least 1, or the subtraction wraps around.
    const uint32_t a = w - 1, b = h - 1;
    return riff_chunk("VP8X", bytes({0x08, 0, 0, 0, int(a & 0xFF), int(a >> 8 & 0xFF), int(a >> 16 & 0xFF),
                                     int(b & 0xFF), int(b >> 8 & 0xFF), int(b >> 16 & 0xFF)}));
}

// MP4 --------------------------------------------------------------------
inline std::string box(std::string_view type, std::string_view payload) {
    // A box's size includes its own 8-byte header.
    return be32(uint32_t(payload.size() + 8)) + std::string(type) + std::string(payload);
}
// tkhd payload with the 16.16 width and height at their version's offsets.
inline std::string tkhd(uint32_t w16, uint32_t h16, int version = 0) {
    std::string p = bytes({version, 0, 0, 7});
    // Version 1 has wider time and duration fields, which moves the width from payload offset 76
    // to 88.
    p += std::string(version == 1 ? 84 : 72, '\0');
    p += be32(w16) + be32(h16);
    return box("tkhd", p);
}
// Turns whole pixels into 16.16 form, so 64 becomes 0x00400000. Values from 65536 up lose their
// high bits.
inline uint32_t fixed(uint32_t whole) { return whole << 16; }
inline std::string ilst_item(std::string_view name, std::string_view text) {
    return box(name, box("data", be32(1) + be32(0) + std::string(text)));
}
inline std::string mp4_file(std::string_view moov_payload) {
    return box("ftyp", "isom" + be32(512) + "isomiso2") + box("moov", moov_payload);
}

// ID3 --------------------------------------------------------------------
inline std::string syncsafe(uint32_t v) {
    // Uses seven bits per byte so that the top bit stays clear: 300 is 2 * 128 + 44 and becomes 00
    // 00 02 2C. It can hold values below 2^28.
    return bytes({int(v >> 21 & 0x7F), int(v >> 14 & 0x7F), int(v >> 7 & 0x7F), int(v & 0x7F)});
}
inline std::string id3_frame(std::string_view id, std::string_view data, int version) {
    const uint32_t n = uint32_t(data.size());
    // Version 4 frames store a syncsafe size and version 3 frames a plain big-endian one. The two
    // differ from 128 bytes up, so shorter frames cannot tell them apart.
    return std::string(id) + (version == 4 ? syncsafe(n) : be32(n)) + bytes({0, 0}) + std::string(data);
}
inline std::string txxx(std::string_view description, std::string_view value, int version) {
    return id3_frame("TXXX", bytes({3}) + std::string(description) + nul() + std::string(value), version);
}
inline std::string id3_tag(std::initializer_list<std::string> frames, int version, size_t padding = 0) {
    std::string body;
    for (const auto& f : frames) body += f;
    body += std::string(padding, '\0');
    // The tag size is syncsafe in both versions; it counts the frames and padding but not this
    // 10-byte header.
    return "ID3" + bytes({version, 0, 0}) + syncsafe(uint32_t(body.size())) + body;
}

}  // namespace tessary::testing
