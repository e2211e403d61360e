/*
 * Brings line endings to LF and cuts text into lines. next_line advances an offset held by the
 * caller, and split_lines repeats it to the end; both give views into the text, which must outlive
 * them.
 */
#include "text/newline.hpp"

namespace text::newline {

std::string normalize_newline_code(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Whole runs between CRs are copied at once; most texts have one CR per line or none.
    std::size_t from = 0;
    while (from < text.size()) {
        auto cr = text.find('\r', from);
        if (cr == std::string_view::npos) break;
        out.append(text.data() + from, cr - from);
        out += '\n';
        from = cr + 1;
        // CR LF is one break, a lone CR another: "a\r\nb" gives "a\nb", "a\r\rb" gives "a\n\nb".
        if (from < text.size() && text[from] == '\n') ++from;
    }
    out.append(text.data() + from, text.size() - from);
    return out;
}

std::optional<std::string_view> next_line(std::string_view text, std::size_t& from) {
    // Text ending in LF gives no empty last line: "a\n" is one line.
    if (from >= text.size()) return std::nullopt;
    auto end = text.find('\n', from);
    auto next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(from, end - from);
    // `next` equals `end` only when no LF was found; a CR there is kept as text.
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
