// The project search's byte shortcut: what a node file's raw bytes settle before it is parsed.
// A file is parsed only when its bytes may spell a paragraph or heading that contains the query;
// the shortcut never passes over a file whose blocks would match.
//
//   const FileFilter filter(lowercase(query));
//   if (filter.may_match(bytes)) parse(bytes) ...
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// A character as the search compares it with the lowercased query: 'A'-'Z' become 'a'-'z',
// every character from U+00C0 upward the first character of its lowercase mapping, every
// other character stays.
char32_t fold(char32_t c);

class FileFilter {
public:
    explicit FileFilter(std::string_view lowered_query);

    // False only when no block of the file (if it parses at all) can contain the query.
    bool may_match(std::string_view file) const;

    // Where in the file a character the query cannot do without is written, in order: every
    // part of the file that may match holds one of these. False, with none, when the query has
    // no such character (one of its characters may be written in several cases).
    bool anchors(std::string_view file, std::vector<std::size_t>& out) const;

private:
    // Whether the decoded text holds the query, folded, or ends in a part of it that a
    // following text node could complete.
    bool may_start_match(std::string_view text) const;

    // Per query character that a file can hold only as itself: the ways JSON may write it.
    std::vector<std::vector<std::string>> required_;
    std::u32string query_;
    // The bytes that begin a character folding to the query's first one.
    std::array<bool, 256> first_bytes_{};
};

}  // namespace search
