// The characters the notation itself is made of, as words of a text: such a character is
// written as the gaiji annotation that names it ("※［＃始め二重山括弧、1-1-52］" for "《"), the
// form Aozora-style texts use for them, which the import reads back as the character.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace importer::formats::aozora {

struct NotationCharacter {
    enum class Written : std::uint8_t {
        // Wherever a text holds it: it opens or closes notation.
        Always,
        // Last in a text only: "※" makes a gaiji of an annotation right after it, and inside a
        // text a character of the text follows it.
        AtEnd,
        // Bare: it means nothing where a text can stand (the import still reads its annotation).
        Never,
    };
    std::string_view character;
    // Between "※［＃" and "］": a description, then the JIS row and cell or the code point.
    std::string_view annotation;
    Written written;
};

inline constexpr std::array<NotationCharacter, 11> NOTATION_CHARACTERS = {{
    {"《", "始め二重山括弧、1-1-52", NotationCharacter::Written::Always},
    {"》", "終わり二重山括弧、1-1-53", NotationCharacter::Written::Always},
    {"｜", "縦線、1-1-35", NotationCharacter::Written::Always},
    {"［", "始め角括弧、1-1-46", NotationCharacter::Written::Always},
    // The other ruby bars the import reads.
    {"|", "半角縦線、U+007C", NotationCharacter::Written::Always},
    {"│", "罫線縦、1-8-2", NotationCharacter::Written::Always},
    {"※", "米印、1-2-8", NotationCharacter::Written::AtEnd},
    {"］", "終わり角括弧、1-1-47", NotationCharacter::Written::Never},
    {"〔", "始めきっこう（亀甲）括弧、1-1-44", NotationCharacter::Written::Never},
    {"〕", "終わりきっこう（亀甲）括弧、1-1-45", NotationCharacter::Written::Never},
    {"＃", "井げた、1-1-84", NotationCharacter::Written::Never},
}};

// The character a gaiji annotation (its text between "※［＃" and "］") names, when it is one of
// the above: found by the code after the description, whatever the description says.
std::optional<std::string_view> notation_character(std::string_view gaiji);

// The text, each of its notation characters written as its annotation where the table says.
void append_notation_escaped(std::string_view text, std::string& out);

}  // namespace importer::formats::aozora
