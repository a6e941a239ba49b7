#pragma once
// The rows a search's text can match, read for one search on the
// connection that runs it.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessary {

// Each list ascending: the full-text phrase's rows and, when the search
// index narrowed the search (`indexed`), its trigram matches and its
// pending rows.
struct SearchCandidates {
    std::vector<int64_t> phrase, trigram, pending;
    bool indexed = false;

    size_t size() const { return phrase.size() + trigram.size() + pending.size(); }
    bool contains(int64_t rowid) const {
        for (const auto* list : {&phrase, &trigram, &pending})
            if (std::binary_search(list->begin(), list->end(), rowid)) return true;
        return false;
    }
};

}  // namespace tessary
