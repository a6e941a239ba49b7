#pragma once
// The test host's line protocol: reading request lines and writing answer
// and event lines.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace tessary::host {

struct Request {
    std::string id_json;  // the id as written back (an integer)
    std::string cmd;
    CallArgs args;
};

// nullopt for a line that is not a request.
std::optional<Request> parse_request(std::string_view line);

// Standard base64 with padding; nullopt for anything else.
std::optional<std::string> decode_base64(std::string_view text);

// An output line in pieces written one after the other, so a large answer
// or event payload goes out as it came, never copied into a line of its own.
struct OutputLine {
    std::string head;
    std::string body;
    std::string_view tail;
};

// {"id":N,"ok":RESULT} or {"id":N,"err":"TEXT"}; the result text is moved
// in, not copied.
OutputLine answer_line(std::string_view id_json, CommandAnswer answer);
// {"event":"NAME","payload":PAYLOAD}, the payload moved in.
OutputLine event_line(std::string_view event, std::string payload_json);
OutputLine bad_request_line();

// Reads lines from a file descriptor, each at most kMaxLine bytes; a longer
// line is returned as a single empty-invalid marker so it answers as a bad
// request.
class LineReader {
public:
    static constexpr size_t kMaxLine = size_t(256) << 20;
    explicit LineReader(int fd) : fd_(fd) {}
    // False at end of input. A line longer than kMaxLine comes back as "\x01"
    // (never a request).
    bool next(std::string& line);

private:
    int fd_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace tessary::host
