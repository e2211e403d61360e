/*
 * Walks JSON text once from front to back and collects the raw text and id of the paragraph and
 * heading blocks under the top-level "content", building no tree. `content_blocks` runs one Scan,
 * in which `object`, `value` and `array` call each other down the nesting and move one shared
 * position. Blocks join a shared list as their objects close, so an outer block can replace those
 * found within it. A refusal at any depth ends the scan with no answer, whatever was collected by
 * then.
 */
#include "search/block_scan.hpp"

#include <cstdint>
#include <cstring>

namespace search {

namespace {

// Past these the scan leaves the file to the parser, whose limits and number rules then hold.
constexpr int MAX_DEPTH = 100;
// Counts the sign and the point too: "-12.5" is 5 long.
constexpr std::size_t MAX_NUMBER_LENGTH = 15;
// Per object: the 65th key refuses the file. A new key is compared with the object's earlier ones,
// so this also bounds that work.
constexpr std::size_t MAX_KEYS = 64;

// Whether any of the eight bytes is a quote, a backslash or a control character.
bool special_byte_in(std::uint64_t word) {
    // XOR turns a sought byte into zero, subtracting one then sets its top bit, and `& ~x` drops
    // bytes whose top bit was already set, as in UTF-8 text. For a quote, 0x22 ^ 0x22 = 0 and 0 -
    // 1 = 0xFF, masked to 0x80; for "a", 0x43 - 1 = 0x42, masked to 0. A borrow may also mark the
    // neighbour of a match, which leaves the yes or no unchanged.
    constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    const auto has_zero = [](std::uint64_t x) { return (x - ONES) & ~x & HIGHS; };
    return (has_zero(word ^ (ONES * '"')) | has_zero(word ^ (ONES * '\\')) | ((word - ONES * 0x20) & ~word & HIGHS)) !=
           0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Value {
    enum class Kind { Object, String, Other } kind = Kind::Other;
    std::string_view text;               // the value's JSON text
    std::string_view contents;           // a string's raw text between its quotes
    bool block_type = false;             // an object whose "type" is "paragraph" or "heading"
    std::optional<std::string_view> id;  // an object's "id" when it is a string
};

// A parsing method starts on the first character of its item and on success stops just past the
// last. On failure the position and lists stay half advanced, so false has to end the whole run.
class Scan {
public:
    explicit Scan(std::string_view file) : file_(file) {}

    std::optional<std::vector<RawBlock>> run() {
        skip_space();
        if (!at('{')) return std::nullopt;
        Value root;
        if (!object(root, 0)) return std::nullopt;
        skip_space();
        if (pos_ != file_.size()) return std::nullopt;
        // Without a "content" member both bounds are 0, which gives an empty list rather than
        // nullopt.
        const auto from = blocks_.begin() + static_cast<std::ptrdiff_t>(content_from_);
        return std::vector<RawBlock>(from, from + static_cast<std::ptrdiff_t>(content_to_ - content_from_));
    }

private:
    bool at(char c) const { return pos_ < file_.size() && file_[pos_] == c; }

    void skip_space() {
        while (pos_ < file_.size() &&
               (file_[pos_] == ' ' || file_[pos_] == '\n' || file_[pos_] == '\r' || file_[pos_] == '\t'))
            ++pos_;
    }

    bool value(Value& out, int depth) {
        if (pos_ >= file_.size()) return false;
        const std::size_t start = pos_;
        switch (file_[pos_]) {
            case '{': return object(out, depth);
            case '[':
                if (!array(depth)) return false;
                break;
            case '"':
                if (!string(out.contents)) return false;
                out.kind = Value::Kind::String;
                break;
            case 't':
            case 'f':
            case 'n':
                if (!literal()) return false;
                break;
            default:
                if (!number()) return false;
                break;
        }
        // Objects returned above, having set their own text.
        out.text = file_.substr(start, pos_ - start);
        return true;
    }

    // At the opening quote; leaves the position past the closing one.
    bool string(std::string_view& contents) {
        const std::size_t open = pos_++;
        for (;;) {
            // Skips eight ordinary bytes at a time. A word holding a special byte, or a tail
            // shorter than eight, falls to the single-byte steps below, which retry the word after
            // each step.
            for (std::uint64_t word; pos_ + sizeof word <= file_.size(); pos_ += sizeof word) {
                std::memcpy(&word, file_.data() + pos_, sizeof word);
                if (special_byte_in(word)) break;
            }
            if (pos_ >= file_.size()) return false;
            const auto c = static_cast<unsigned char>(file_[pos_]);
            if (c == '"') {
                contents = file_.substr(open + 1, pos_ - open - 1);
                ++pos_;
                return true;
            }
            if (c == '\\') {
                // strchr also finds the NUL that ends its list, so a NUL after the backslash needs
                // its own test.
                if (pos_ + 1 >= file_.size() || std::strchr("\"\\/bfnrt", file_[pos_ + 1]) == nullptr ||
                    file_[pos_ + 1] == '\0')
                    return false;  // \u, or no escape at all
                // Passes both characters, so an escaped quote does not end the string.
                pos_ += 2;
                continue;
            }
            if (c < 0x20) return false;
            ++pos_;
        }
    }

    bool literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (file_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool number() {
        const std::size_t start = pos_;
        if (at('-')) ++pos_;
        if (pos_ >= file_.size() || !is_digit(file_[pos_])) return false;
        if (file_[pos_] == '0') {
            // "0" and "0.5" pass, "01" does not.
            if (++pos_ < file_.size() && is_digit(file_[pos_])) return false;
        } else {
            while (pos_ < file_.size() && is_digit(file_[pos_])) ++pos_;
        }
        if (at('.')) {
            if (++pos_ >= file_.size() || !is_digit(file_[pos_])) return false;
            while (pos_ < file_.size() && is_digit(file_[pos_])) ++pos_;
        }
        if (at('e') || at('E')) return false;
        return pos_ - start <= MAX_NUMBER_LENGTH;
    }

    bool array(int depth) {
        if (depth > MAX_DEPTH) return false;
        ++pos_;
        skip_space();
        if (at(']')) {
            ++pos_;
            return true;
        }
        for (;;) {
            Value item;
            if (!value(item, depth + 1)) return false;
            skip_space();
            if (at(',')) {
                ++pos_;
                // `value` skips no space itself. After a trailing comma it meets the "]" and
                // refuses it.
                skip_space();
                continue;
            }
            if (!at(']')) return false;
            ++pos_;
            return true;
        }
    }

    // The object's members, and at its end whether it is a block: then it takes the place of the
    // blocks found inside it, as the walk does not look into a block. The top object is never one.
    bool object(Value& out, int depth) {
        // The top object has depth 0, so 101 nested levels pass and the next is refused.
        if (depth > MAX_DEPTH) return false;
        const std::size_t open = pos_++;
        // Both lists are shared by the open objects; what lies past these marks belongs to this
        // object or was found inside it.
        const std::size_t keys_from = keys_.size(), blocks_from = blocks_.size();
        std::optional<Value> attributes, node, attrs;
        bool block_type = false;
        std::optional<std::string_view> id;
        skip_space();
        for (bool more = !at('}'); more;) {
            std::string_view key;
            // Keys are compared as raw text, so an escaped spelling could hide a duplicate or a
            // name looked for below.
            if (!at('"') || !string(key) || key.find('\\') != std::string_view::npos) return false;
            for (std::size_t k = keys_from; k < keys_.size(); ++k)
                if (keys_[k] == key) return false;
            if (keys_.size() - keys_from == MAX_KEYS) return false;
            keys_.push_back(key);
            skip_space();
            if (!at(':')) return false;
            ++pos_;
            skip_space();
            const std::size_t member_blocks_from = blocks_.size();
            Value member;
            if (!value(member, depth + 1)) return false;
            if (depth == 0 && key == "content") {
                // Indexes, as the list may still grow: with two blocks found before "content" and
                // three in it, the range is 2 to 5.
                content_from_ = member_blocks_from;
                content_to_ = blocks_.size();
            }
            if (key == "attributes") {
                attributes = member;
            } else if (key == "node") {
                node = member;
            } else if (key == "attrs") {
                attrs = member;
            } else if (key == "type") {
                block_type = member.kind == Value::Kind::String &&
                             (member.contents == "paragraph" || member.contents == "heading");
            } else if (key == "id" && member.kind == Value::Kind::String) {
                // Keeps the quotes, unlike `contents`.
                id = member.text;
            }
            skip_space();
            if (at(',')) {
                ++pos_;
                skip_space();
                continue;
            }
            if (!at('}')) return false;
            more = false;
        }
        ++pos_;
        keys_.resize(keys_from);
        out.kind = Value::Kind::Object;
        out.text = file_.substr(open, pos_ - open);
        out.block_type = block_type;
        out.id = id;
        // Leaves before any resize below, which would cut the range noted for "content".
        if (depth == 0) return true;
        const auto id_of = [](const std::optional<Value>& holder) {
            return holder && holder->kind == Value::Kind::Object ? holder->id : std::nullopt;
        };
        // The wrapped form, {"attributes": {"id": "b1"}, "node": {"type": "paragraph"}}: the node
        // already listed itself when it closed, so that entry is dropped and its text listed again
        // with the wrapper's id "b1". Decided after the last member, so the order of the keys does
        // not matter.
        if (attributes && node && node->kind == Value::Kind::Object && node->block_type) {
            blocks_.resize(blocks_from);
            blocks_.push_back({node->text, id_of(attributes)});
        } else if (block_type) {
            // "attributes" is asked only when "attrs" is absent; an "attrs" without a string id
            // gives none.
            blocks_.resize(blocks_from);
            blocks_.push_back({out.text, id_of(attrs ? attrs : attributes)});
        }
        return true;
    }

    std::string_view file_;
    std::size_t pos_ = 0;
    std::vector<RawBlock> blocks_;
    std::vector<std::string_view> keys_;             // of the objects open, outermost first
    std::size_t content_from_ = 0, content_to_ = 0;  // the top-level "content"'s blocks
};

}  // namespace

// An empty list means no blocks were found; nullopt means the scan gave up and says nothing about
// the file's blocks.
std::optional<std::vector<RawBlock>> content_blocks(std::string_view file) { return Scan(file).run(); }

}  // namespace search
