#include "text/newline.hpp"

namespace text::newline {

std::string normalize_newline_code(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        auto end = text.find('\n', from);
        auto next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(from, end - from);
        if (next != end && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        from = next;
    }
    return lines;
}

}  // namespace text::newline
