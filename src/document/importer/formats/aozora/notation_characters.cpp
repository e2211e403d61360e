#include "importer/formats/aozora/notation_characters.hpp"

#include <algorithm>
#include <string>

namespace importer::formats::aozora {
namespace {

constexpr std::string_view SEPARATOR = "、";

// The code of a table entry: what follows its description.
std::string_view code_of(std::string_view annotation) {
    return annotation.substr(annotation.find(SEPARATOR) + SEPARATOR.size());
}

}  // namespace

std::optional<std::string_view> notation_character(std::string_view gaiji) {
    // The code is one of the fields after the description; a page and line may follow it.
    std::size_t at = gaiji.find(SEPARATOR);
    while (at != std::string_view::npos) {
        const std::size_t from = at + SEPARATOR.size();
        at = gaiji.find(SEPARATOR, from);
        const std::string_view field = gaiji.substr(from, at == std::string_view::npos ? at : at - from);
        const auto entry = std::find_if(NOTATION_CHARACTERS.begin(), NOTATION_CHARACTERS.end(),
                                        [&](const NotationCharacter& c) { return code_of(c.annotation) == field; });
        if (entry != NOTATION_CHARACTERS.end()) return entry->character;
    }
    return std::nullopt;
}

void append_notation_escaped(std::string_view text, std::string& out) {
    using Written = NotationCharacter::Written;
    // The first bytes of the characters written as annotations: the text between them is
    // passed over by one search.
    static const std::string leads = [] {
        std::string bytes;
        for (const auto& entry : NOTATION_CHARACTERS) {
            if (entry.written != Written::Never && bytes.find(entry.character.front()) == std::string::npos)
                bytes += entry.character.front();
        }
        return bytes;
    }();
    std::size_t from = 0;  // the start of the text not yet written
    for (std::size_t at = text.find_first_of(leads); at != std::string_view::npos;
         at = text.find_first_of(leads, at + 1)) {
        const std::string_view rest = text.substr(at);
        const auto entry = std::find_if(NOTATION_CHARACTERS.begin(), NOTATION_CHARACTERS.end(), [&](const auto& c) {
            return c.written != Written::Never && rest.starts_with(c.character) &&
                   (c.written == Written::Always || rest.size() == c.character.size());
        });
        if (entry == NOTATION_CHARACTERS.end()) continue;
        out.append(text.substr(from, at - from)).append("※［＃").append(entry->annotation).append("］");
        from = at + entry->character.size();
        at = from - 1;
    }
    out.append(text.substr(from));
}

}  // namespace importer::formats::aozora
