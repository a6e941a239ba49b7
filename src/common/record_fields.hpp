#pragma once
// Records read from JSON in either form the page may send: an object by key
// or an array in declaration order. One table per record says, for each
// field, its key, what its absence means, its member, how its value is read
// and (for records that are written back) how it is written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_errors.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"

namespace tessary {

// What a missing key (object form) or a missing position (an array that
// ends early) means for one field.
enum class Need {
    required,   // both fail: "missing field `{}`", "invalid length {}, ..."
    optional,   // a missing key leaves the member as it is; a short array fails
    defaulted,  // both leave the member as it is
};

// A record without a writer.
struct NoFieldWriter {};

template <class Record, class Writer = NoFieldWriter>
struct RecordField {
    std::string_view name;
    Need need;
    Result<void> (*read)(const Json& value, Record& into);
    void (*write)(Writer& out, const Record& from);
};

namespace record_fields_detail {

template <class M>
struct Member;
template <class T, class R>
struct Member<T R::*> {
    using type = T;
    using record = R;
};

template <auto M, auto Read>
Result<void> read_member(const Json& value, typename Member<decltype(M)>::record& into) {
    TESSARY_TRY(v, Read(value));
    into.*M = std::move(v);
    return {};
}

template <class Writer, auto M>
void write_member(Writer& out, const typename Member<decltype(M)>::record& from) {
    if constexpr (!std::is_same_v<Writer, NoFieldWriter>) out.value(from.*M);
}

}  // namespace record_fields_detail

// One row of a table: `Read(value)` gives the member's value or an error
// detail; a writer's `value(member)` writes it.
template <auto M, auto Read, class Writer = NoFieldWriter>
constexpr auto record_field(std::string_view name, Need need) {
    using Record = typename record_fields_detail::Member<decltype(M)>::record;
    return RecordField<Record, Writer>{name, need, &record_fields_detail::read_member<M, Read>,
                                       &record_fields_detail::write_member<Writer, M>};
}

// The index of the field named exactly `key`, or nullopt.
template <class Record, class Writer, size_t N>
std::optional<size_t> record_field_index(const std::array<RecordField<Record, Writer>, N>& fields,
                                         std::string_view key) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == key) return i;
    return std::nullopt;
}

// Reads `value` into `into` (whose members hold what absence leaves): an
// object by key, keys outside the table ignored; an array of exactly the
// table's fields in order. Any other value fails with an invalid-type detail
// expecting `expecting` ("struct AppSettings"). The first failing value, in
// the object's key order or the array's order, gives the error.
template <class Record, class Writer, size_t N>
Result<void> read_record(const Json& value, const std::array<RecordField<Record, Writer>, N>& fields,
                         std::string_view expecting, Record& into) {
    if (value.is_array()) {
        const size_t n = value.size();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= n) {
                if (fields[i].need == Need::defaulted) continue;
                return make_error(invalid_length_text(
                    i, std::string(expecting) + " with " + std::to_string(fields.size()) + " elements"));
            }
            TESSARY_TRY_VOID(fields[i].read(value[i], into));
        }
        if (n > fields.size()) return make_error(invalid_length_text(n, "fewer elements in array"));
        return {};
    }
    if (!value.is_object()) return make_error(invalid_type_text(value, expecting));
    std::vector<bool> seen(fields.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto i = record_field_index(fields, it.key());
        if (!i) continue;
        TESSARY_TRY_VOID(fields[*i].read(it.value(), into));
        seen[*i] = true;
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].need == Need::required && !seen[i]) return make_error(missing_field_text(fields[i].name));
    return {};
}

// Hands every field, in table order, to `out`: its key first, then its value.
template <class Record, class Writer, size_t N>
void write_record(const std::array<RecordField<Record, Writer>, N>& fields, const Record& from,
                  std::type_identity_t<Writer>& out) {
    for (const auto& f : fields) {
        out.key(f.name);
        f.write(out, from);
    }
}

// The value readers the tables share. Each gives the value or the reader's
// invalid-type (or invalid-value) detail.
Result<bool> read_json_bool(const Json& v);
Result<std::string> read_json_text(const Json& v);
Result<double> read_json_f64(const Json& v);
Result<uint64_t> read_json_usize(const Json& v);
Result<std::vector<std::string>> read_json_texts(const Json& v);

// `Read` for a value that may also be null (absent).
template <auto Read>
auto read_json_nullable(const Json& v) -> Result<std::optional<typename decltype(Read(v))::value_type>> {
    using Value = typename decltype(Read(v))::value_type;
    if (v.is_null()) return std::optional<Value>();
    TESSARY_TRY(value, Read(v));
    return std::optional<Value>(std::move(value));
}

}  // namespace tessary
