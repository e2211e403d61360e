/*
 * Compares one member of a JSON object text with a value while the text is being read.
 * MemberVisitor walks the outer object and hands the wanted member to EqualVisitor, which descends
 * through arrays and objects with a fresh visitor for each element or member value. A mismatch
 * travels as an ordinary failed Status, which ends the reading early; member_equals turns it, like
 * a syntax error, into false.
 */
#include "json/compare_text.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "json/text_deserializer.hpp"
#include "json/value.hpp"

namespace json {

namespace {

// Unwinds the reading at the first difference; never shown to anyone.
Status differs() { return fail(Error{}); }

// Matches the value the text holds at this point against `expected`.
class EqualVisitor final : public Visitor {
public:
    // Holds a reference only, so the expected value must outlive the visitor. Nested visitors
    // point into the same value tree.
    explicit EqualVisitor(const Value& expected) : expected_(expected) {}

    std::string expecting() const override { return "an equal value"; }

    Status visit_null() override { return expected_.is_null() ? Status{} : differs(); }
    Status visit_bool(bool v) override {
        return expected_.is_boolean() && expected_.get<bool>() == v ? Status{} : differs();
    }
    // All three number kinds go through json::equal, so the rules on integers and floats stay in
    // one place.
    Status visit_u64(std::uint64_t v) override { return number(Value(v)); }
    Status visit_i64(std::int64_t v) override { return number(Value(v)); }
    Status visit_f64(double v) override { return number(Value(v)); }
    // Overridden so that a lent string is compared in place; the base version would copy it first.
    Status visit_str(std::string_view v) override {
        return expected_.is_string() && expected_.get_ref<const std::string&>() == v ? Status{} : differs();
    }
    Status visit_string(std::string&& v) override { return visit_str(v); }

    Status visit_seq(SeqAccess& seq) override {
        if (!expected_.is_array()) return differs();
        const auto& items = expected_.get_ref<const Value::array_t&>();
        std::size_t i = 0;
        const ReadFn element = [&](Deserializer& de) -> Status {
            // The text has more elements than the expected array; the check also keeps the index
            // below in range.
            if (i >= items.size()) return differs();
            EqualVisitor inner(items[i++]);
            return de.deserialize_any(inner);
        };
        for (;;) {
            auto more = seq.next_element(element);
            if (!more) return fail(std::move(more.error()));
            if (!*more) break;
        }
        // Catches the opposite case, a text array that ends early: two elements read against three
        // expected leaves i at 2.
        return i == items.size() ? Status{} : differs();
    }

    Status visit_map(MapAccess& map) override {
        if (!expected_.is_object()) return differs();
        const auto& members = expected_.get_ref<const Value::object_t&>();
        // A key met twice would make the text's value depend on which one counts: not equal.
        // Objects are small; the members seen fit one word, a larger object takes a list.
        std::uint64_t seen_word = 0;
        std::vector<bool> seen_list(members.size() > 64 ? members.size() : 0);
        const auto seen_before = [&](std::size_t index) {
            if (members.size() > 64) {
                const bool before = seen_list[index];
                seen_list[index] = true;
                return before;
            }
            // At most 64 members here, so index is at most 63 and the shift stays within the word.
            const std::uint64_t bit = std::uint64_t{1} << index;
            // exchange returns the word as it was before the bit was added. For index 2 the bit is
            // 4: the first call tests 0 and answers false, the second tests a word holding 4 and
            // answers true.
            return std::exchange(seen_word, seen_word | bit) & bit ? true : false;
        };
        std::size_t matched = 0;
        for (;;) {
            auto key = map.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) break;
            const auto it = members.find(**key);
            if (it == members.end()) return differs();
            // The member's position in the expected object serves as its number for seen_before,
            // whatever the order in the text.
            const auto index = static_cast<std::size_t>(it - members.begin());
            if (seen_before(index)) return differs();
            ++matched;
            EqualVisitor inner(it->second);
            if (auto s = map.next_value([&](Deserializer& de) { return de.deserialize_any(inner); }); !s) return s;
        }
        // Unknown and repeated keys have already failed, so equal counts mean that every expected
        // member was met. An expected member missing from the text shows up only here.
        return matched == members.size() ? Status{} : differs();
    }

private:
    Status number(const Value& found) const { return equal(found, expected_) ? Status{} : differs(); }

    const Value& expected_;
};

// The outer object: `key` is compared, every other member only checked for syntax.
class MemberVisitor final : public Visitor {
public:
    MemberVisitor(std::string_view key, const Value& expected) : key_(key), expected_(expected) {}

    std::string expecting() const override { return "an object"; }

    Status visit_map(MapAccess& map) override {
        bool found = false;
        for (;;) {
            auto key = map.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) break;
            if (**key != key_) {
                // The loop goes on after a match too, so a later syntax error or a second copy of
                // the key still makes the answer false.
                if (auto s = map.skip_value(); !s) return s;
                continue;
            }
            if (found) return differs();
            found = true;
            EqualVisitor inner(expected_);
            if (auto s = map.next_value([&](Deserializer& de) { return de.deserialize_any(inner); }); !s) return s;
        }
        return found ? Status{} : differs();
    }

private:
    std::string_view key_;
    const Value& expected_;
};

}  // namespace

bool member_equals(std::string_view text, std::string_view key, const Value& expected) {
    TextDeserializer de(text);
    MemberVisitor visitor(key, expected);
    // end is asked only after a successful read and rejects anything but white space behind the
    // object.
    return de.deserialize_any(visitor) && de.end();
}

}  // namespace json
