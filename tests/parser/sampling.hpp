/*
 * Copies seed, steps, cfg_scale and sampler out of a record so that a test can check them in one
 * EXPECT_EQ, with the stream operator naming each value when they differ.
 */
#pragma once
// The four sampler settings of a metadata record, compared as one value.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "model/records.hpp"

namespace tessary::testing {

struct Sampling {
    std::optional<int64_t> seed;
    std::optional<uint32_t> steps;
    std::optional<float> cfg_scale;
    std::optional<std::string> sampler;
    // Two empty optionals are equal, but a NaN cfg_scale is unequal even to itself.
    bool operator==(const Sampling&) const = default;
};

inline Sampling sampling(const GenerationMetadata& m) { return {m.seed, m.steps, m.cfg_scale, m.sampler}; }

inline std::ostream& operator<<(std::ostream& os, const Sampling& s) {
    auto field = [&os](const char* name, const auto& v) {
        os << name << '=';
        if (v) os << *v; else os << "none";
        os << ' ';
    };
    field("seed", s.seed);
    field("steps", s.steps);
    field("cfg_scale", s.cfg_scale);
    field("sampler", s.sampler);
    return os;
}

}  // namespace tessary::testing
