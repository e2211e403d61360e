/*
 * Rewrites CR LF and lone CR as LF, and cuts text into lines as views without copying. The two
 * halves are independent: the line reader also accepts CR LF text that was not normalized.
 */
#include "text/newline.hpp"

#include <cstring>

namespace text::newline {

std::string normalize_newline_code(std::string_view text) {
    std::string out(text);
    normalize_newline_code_in_place(out);
    return out;
}

void normalize_newline_code_in_place(std::string& text) {
    // Whole runs between CRs move at once; text before the first CR stays where it is.
    auto from = text.find('\r');
    if (from == std::string::npos) return;
    // `to` never passes `from`, because the text can only shrink; the runs may overlap, hence
    // memmove.
    std::size_t to = from;
    while (from < text.size()) {
        auto cr = text.find('\r', from);
        if (cr == std::string::npos) cr = text.size();
        std::memmove(text.data() + to, text.data() + from, cr - from);
        to += cr - from;
        if (cr == text.size()) break;
        text[to++] = '\n';
        from = cr + 1;
        if (from < text.size() && text[from] == '\n') ++from;
    }
    text.resize(to);
}

std::optional<std::string_view> next_line(std::string_view text, std::size_t& from) {
    if (from >= text.size()) return std::nullopt;
    auto end = text.find('\n', from);
    auto next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(from, end - from);
    // `next` equals `end` only when no LF was found, so "a\r\nb\r" gives "a" and then "b\r", its
    // last CR kept.
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);
    from = next;
    return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (auto line = next_line(text, from)) lines.push_back(*line);
    return lines;
}

}  // namespace text::newline
