/*
 * Splits a byte stream into lines, turns a line into a request, and frames answers and events as
 * one-line JSON. The reader keeps the bytes after a newline for its next call, so a descriptor
 * should be read through one reader. A rejected line leaves no id to answer with, which is why its
 * reply carries a null id. Results and payloads go out as they stand, so they must already be JSON
 * without line breaks, while error texts and event names are written as JSON strings.
 */
#include "host_lines.hpp"

#include <unistd.h>

#include <cerrno>

#include "common/json_read.hpp"
#include "common/json_writer.hpp"

namespace tessary::host {

namespace {

// Gives -1 for '=' too, so the caller has to deal with padding before it asks.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // Padding counts only as the third or fourth character of the last group. "TQ==" has the
        // values 19 and 16, so n is 0x4D0000, and with pad at 2 only the top byte, "M", is
        // written.
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>(n >> 8 & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::optional<Request> parse_request(std::string_view line) {
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json& obj = *parsed;
    Request r;
    auto id = obj.find("id");
    if (id == obj.end()) return std::nullopt;
    // Unsigned is tried first so that ids above the signed range keep their value; the signed
    // attempt is there for negative ones.
    if (auto u = json_as_u64(*id)) {
        append_json_u64(r.id_json, *u);
    } else if (auto s = json_as_i64(*id)) {
        append_json_i64(r.id_json, *s);
    } else {
        return std::nullopt;
    }
    auto cmd = obj.find("cmd");
    if (cmd == obj.end() || !cmd->is_string()) return std::nullopt;
    r.cmd = cmd->get<std::string>();
    auto args = obj.find("args");
    auto bytes = obj.find("bytes");
    // A request carries args or bytes, never both; with neither, the command gets an empty object.
    if (args != obj.end() && bytes != obj.end()) return std::nullopt;
    if (bytes != obj.end()) {
        if (!bytes->is_string()) return std::nullopt;
        auto raw = decode_base64(bytes->get_ref<const std::string&>());
        if (!raw) return std::nullopt;
        r.args = RawBytes{std::move(*raw)};
    } else if (args != obj.end()) {
        r.args = std::move(*args);
    } else {
        r.args = Json::object();
    }
    return r;
}

OutputLine answer_line(std::string_view id_json, CommandAnswer answer) {
    OutputLine line;
    line.head = "{\"id\":";
    line.head += id_json;
    // The whole error line fits in head, so body and tail stay empty: id 7 with the text "gone"
    // gives {"id":7,"err":"gone"}.
    if (!answer.ok) {
        line.head += ",\"err\":";
        append_json_string(line.head, answer.text);
        line.head += '}';
        return line;
    }
    line.head += ",\"ok\":";
    line.body = std::move(answer.text);
    // tail is only a view, so it must point at text that outlives the line, as a literal does.
    line.tail = "}";
    return line;
}

OutputLine event_line(std::string_view event, std::string payload_json) {
    OutputLine line;
    line.head = "{\"event\":";
    append_json_string(line.head, event);
    line.head += ",\"payload\":";
    line.body = std::move(payload_json);
    line.tail = "}";
    return line;
}

OutputLine bad_request_line() { return OutputLine{"{\"id\":null,\"err\":\"bad request line\"}", {}, {}}; }

bool LineReader::next(std::string& line) {
    bool too_long = false;
    line.clear();
    while (true) {
        // Look for the end of the line in what is buffered.
        size_t nl = buf_.find('\n', pos_);
        if (nl != std::string::npos) {
            if (!too_long) line.append(buf_, pos_, nl - pos_);
            pos_ = nl + 1;
            if (too_long) line = "\x01";
            return true;
        }
        if (!too_long) {
            // No newline yet: the rest of the buffer is saved in line before the buffer is reused,
            // so a line may span many reads.
            line.append(buf_, pos_, std::string::npos);
            if (line.size() > kMaxLine) {
                // From here the bytes are dropped up to the next newline, which bounds memory and
                // lets the following line start cleanly.
                too_long = true;
                line.clear();
            }
        }
        buf_.clear();
        pos_ = 0;
        if (eof_) {
            if (too_long) {
                line = "\x01";
                return true;
            }
            // A last line without a newline is still returned; the next call finds nothing left
            // and returns false.
            return !line.empty();
        }
        buf_.resize(size_t(1) << 16);
        ssize_t n;
        do {
            n = ::read(fd_, buf_.data(), buf_.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // A read error other than an interruption ends the input just as a zero read does. The
            // buffer must be emptied, or its 65536 filler bytes would be taken for input on the
            // next pass.
            eof_ = true;
            buf_.clear();
        } else {
            buf_.resize(static_cast<size_t>(n));
        }
    }
}

}  // namespace tessary::host
