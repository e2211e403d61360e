// Full-text search over the manuscript nodes of a project folder, read straight from disk
// (not through the storage broker): per node file, its title and one snippet per occurrence
// with the id of the paragraph or heading holding it. Read-only; nothing is cached.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value_fwd.hpp"

namespace search {

struct SearchFragment {
    std::string text;
    std::optional<std::string> paragraph_id;  // written as null when absent
};

struct SearchResult {
    std::string node_id;
    std::string title;
    std::vector<SearchFragment> fragments;
};

// The title of a node for which no asset record gives one.
std::string_view default_search_title();

// How many fragments a watcher is told of first.
inline constexpr std::size_t FIRST_HITS = 100;

// What the caller of a long search learns while it runs.
struct SearchWatch {
    // Called once, on one of the reading threads, with the answer's first FIRST_HITS fragments
    // as soon as they are known, when the answer holds that many.
    std::function<void(const std::vector<SearchResult>&)> first_hits;
    // Asked before each file is read; once it answers true no more is read and the search
    // answers nothing.
    std::function<bool()> stopped;
};

// Never fails: missing folders and unreadable or unparsable files are passed over. A query
// that is only white space gives nothing; otherwise the query is searched as given.
std::vector<SearchResult> search_project_content(std::string_view project_dir, std::string_view query,
                                                 const SearchWatch& watch = {});

// Appends the fragments of every paragraph or heading block found in `value`.
void collect_block_fragments(const json::Value& value, std::string_view lowered_query,
                             std::vector<SearchFragment>& out);

// Appends the text of every text node inside `value`.
void block_plain_text(const json::Value& value, std::string& out);

// One fragment per non-overlapping occurrence of the query in the text, compared character
// by character up to case; no paragraph id.
std::vector<SearchFragment> find_match_fragments(std::string_view text, std::string_view lowered_query);

// The full Unicode lowercase mapping (root locale): a character may become several.
std::string lowercase(std::string_view text);

// [{"node_id", "title", "fragments": [{"text", "paragraph_id"}]}].
json::Value to_value(const std::vector<SearchResult>& results);

}  // namespace search
