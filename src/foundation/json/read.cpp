/*
 * Implements typed reading as a dialogue between a Deserializer and small visitors. Each read
 * function builds a visitor around the caller's target, passes it to the deserializer, and the
 * visit method matching the input stores the value or returns an Error. The sequence, map and
 * record visitors pull their items from an access object and hand each one to a callback, which
 * usually leads back into a read function for the nested type. Visitors hold references to
 * targets, callbacks and field lists, so they live just for the one call. The first failure stops
 * the reading, and targets written before it keep their new contents.
 */
#include "json/read.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace json {

namespace {

class StringVisitor final : public Visitor {
public:
    explicit StringVisitor(std::string& out) : out_(out) {}
    std::string expecting() const override { return "a string"; }
    Status visit_string(std::string&& v) override {
        out_ = std::move(v);
        return {};
    }

private:
    std::string& out_;
};

class BoolVisitor final : public Visitor {
public:
    explicit BoolVisitor(bool& out) : out_(out) {}
    std::string expecting() const override { return "a boolean"; }
    Status visit_bool(bool v) override {
        out_ = v;
        return {};
    }

private:
    bool& out_;
};

// Range-checked reading into T. Both visit methods are needed because the integer may arrive as
// u64 or as i64. There is no visit_f64, so a float is not converted, not even 2.0.
template <class T>
class IntegerVisitor final : public Visitor {
public:
    IntegerVisitor(T& out, std::string_view name) : out_(out), name_(name) {}
    std::string expecting() const override { return std::string(name_); }
    Status visit_u64(std::uint64_t v) override {
        // The maximum of T is never negative, so it widens to u64 unchanged. For a u8 target 300 >
        // 255 fails, and for an i8 target 200 > 127 fails.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return fail(invalid_value(Unexpected::unsigned_integer(v), name_));
        out_ = static_cast<T>(v);
        return {};
    }
    Status visit_i64(std::int64_t v) override {
        if constexpr (std::is_unsigned_v<T>) {
            // The sign must be tested before the cast: -1 would turn into 18446744073709551615 and
            // be accepted by a u64 target.
            if (v < 0) return fail(invalid_value(Unexpected::signed_integer(v), name_));
            return visit_u64(static_cast<std::uint64_t>(v));
        } else {
            // Both limits are widened to i64 and compared there, before narrowing. An i8 target
            // takes -128 and refuses -129.
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return fail(invalid_value(Unexpected::signed_integer(v), name_));
            out_ = static_cast<T>(v);
            return {};
        }
    }

private:
    T& out_;
    std::string_view name_;
};

// Accepts integers as well as floats, since JSON writers often drop the fraction of a whole
// number. The conversion rounds to what F can hold: 16777217 read into a float becomes 16777216.
template <class F>
class FloatVisitor final : public Visitor {
public:
    FloatVisitor(F& out, std::string_view name) : out_(out), name_(name) {}
    std::string expecting() const override { return std::string(name_); }
    Status visit_f64(double v) override {
        out_ = static_cast<F>(v);
        return {};
    }
    Status visit_u64(std::uint64_t v) override {
        out_ = static_cast<F>(v);
        return {};
    }
    Status visit_i64(std::int64_t v) override {
        out_ = static_cast<F>(v);
        return {};
    }

private:
    F& out_;
    std::string_view name_;
};

template <class T>
Status read_integer(Deserializer& de, T& out, std::string_view name) {
    IntegerVisitor<T> v(out, name);
    return de.deserialize_number(v);
}

class SeqVisitor final : public Visitor {
public:
    explicit SeqVisitor(const ReadFn& element) : element_(element) {}
    std::string expecting() const override { return "a sequence"; }
    Status visit_seq(SeqAccess& seq) override {
        for (;;) {
            // The outcome has three states: an error, true when an element was read by the
            // callback, and false at the end of the sequence.
            auto more = seq.next_element(element_);
            if (!more) return fail(std::move(more.error()));
            if (!*more) return {};
        }
    }

private:
    const ReadFn& element_;
};

class MapVisitor final : public Visitor {
public:
    explicit MapVisitor(const std::function<Status(std::string&&, Deserializer&)>& member) : member_(member) {}
    std::string expecting() const override { return "a map"; }
    Status visit_map(MapAccess& map) override {
        for (;;) {
            auto key = map.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) return {};
            // The key is moved into a local that outlives the next_value call, and then moved on
            // so that the member callback can keep it without a copy. Repeated keys are not
            // checked here; each one reaches the callback, which decides what wins.
            std::string k = std::move(**key);
            if (auto s = map.next_value([&](Deserializer& d) { return member_(std::move(k), d); }); !s) return s;
        }
    }

private:
    const std::function<Status(std::string&&, Deserializer&)>& member_;
};

// Reads a record from an object or, when allowed, from an array. Values go straight into the
// targets bound in each Field, so nothing is collected and assigned at the end.
class StructVisitor final : public Visitor {
public:
    StructVisitor(std::string expecting, std::span<const Field> fields, bool allow_array)
        : expecting_(std::move(expecting)), fields_(fields), allow_array_(allow_array) {}
    std::string expecting() const override { return expecting_; }

    Status visit_map(MapAccess& map) override {
        // Runs parallel to fields_: seen[i] says that fields_[i] has been read from this object.
        std::vector<bool> seen(fields_.size(), false);
        for (;;) {
            auto key = map.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) break;
            std::size_t i = 0;
            while (i < fields_.size() && fields_[i].name != **key) ++i;
            // The search ran off the end, so the key is unknown. Its value still has to be
            // consumed before the next key can be read.
            if (i == fields_.size()) {
                if (auto s = map.skip_value(); !s) return s;
                continue;
            }
            // Tested before the value is read, so the first value stays in the target and the
            // error arises at the repeated key.
            if (seen[i]) return fail(duplicate_field(fields_[i].name));
            if (auto s = map.next_value(fields_[i].read); !s) return s;
            seen[i] = true;
        }
        // Goes in declaration order, so with "id" and "name" both required and absent, the error
        // names "id". Defaults of fields declared before the missing one have already been filled
        // by then.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (seen[i]) continue;
            switch (fields_[i].absent) {
                case Field::Absent::Required: return fail(missing_field(fields_[i].name));
                // Nothing to do: field() emptied the optional when the Field was built.
                case Field::Absent::None: break;
                case Field::Absent::Default: fields_[i].fill(); break;
            }
        }
        return {};
    }

    Status visit_seq(SeqAccess& seq) override {
        // The base class answers for a sequence that this record does not take.
        if (!allow_array_) return Visitor::visit_seq(seq);
        // Elements are matched by position alone. Once the input has run out, next_element is
        // asked again for each remaining field and has to keep returning false, so that trailing
        // defaults can be filled.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            auto more = seq.next_element(fields_[i].read);
            if (!more) return fail(std::move(more.error()));
            if (*more) continue;
            if (fields_[i].absent == Field::Absent::Default) {
                fields_[i].fill();
                continue;
            }
            // Here i is the index of the field that got no element. Three required fields and an
            // array of one element stop at i = 1: "invalid length 1, expected struct X with 3
            // elements".
            return fail(invalid_length(
                i, fmt::format("{} with {} element{}", expecting_, fields_.size(), fields_.size() == 1 ? "" : "s")));
        }
        // Elements beyond the last field are not read here; noticing them is left to the
        // deserializer.
        return {};
    }

private:
    std::string expecting_;
    std::span<const Field> fields_;
    bool allow_array_;
};

// Reads an enum whose variant name and payload sit under two separate keys. The variant decides
// how the payload is read, so the order in which the two keys arrive decides the path taken.
class AdjacentVisitor final : public Visitor {
public:
    explicit AdjacentVisitor(const AdjacentlyTagged& shape) : shape_(shape) {}
    std::string expecting() const override { return fmt::format("adjacently tagged enum {}", shape_.enum_name); }

    Status visit_map(MapAccess& map) override {
        auto first = next_relevant(map);
        if (!first) return fail(std::move(first.error()));
        if (*first == Key::None) return fail(missing_field(shape_.tag));
        if (*first == Key::Tag) {
            std::size_t variant = 0;
            if (auto s = map.next_value([&](Deserializer& d) { return read_tag(d, variant); }); !s) return s;
            auto second = next_relevant(map);
            if (!second) return fail(std::move(second.error()));
            if (*second == Key::Tag) return fail(duplicate_field(shape_.tag));
            if (*second == Key::None) {
                // The tag alone is enough for a unit variant. The first test guards against an
                // empty std::function, which would throw when called.
                if (shape_.is_unit && shape_.is_unit(variant)) return {};
                return fail(missing_field(shape_.content));
            }
            if (auto s = map.next_value([&](Deserializer& d) { return shape_.read_content(variant, d); }); !s) return s;
            return no_more(map);
        }
        // The content came first: keep it until the tag names the variant.
        Value held;
        // The payload cannot be interpreted yet, but it must be consumed to reach the tag, so it
        // is kept as a generic Value.
        if (auto s = map.next_value([&](Deserializer& d) { return d.read_value(held); }); !s) return s;
        auto second = next_relevant(map);
        if (!second) return fail(std::move(second.error()));
        if (*second == Key::Content) return fail(duplicate_field(shape_.content));
        if (*second == Key::None) return fail(missing_field(shape_.tag));
        std::size_t variant = 0;
        if (auto s = map.next_value([&](Deserializer& d) { return read_tag(d, variant); }); !s) return s;
        Status content;
        if (shape_.read_held) {
            content = shape_.read_held(variant, std::move(held));
        } else {
            // Replays the buffered payload through the same read_content that the tag-first path
            // uses. The deserializer works on the local held, so read_content must not keep a
            // reference to it.
            ValueDeserializer de(held, ValueDeserializer::Mode::Held);
            content = shape_.read_content(variant, de);
        }
        // A payload error is returned before the rest of the object is looked at.
        if (!content) return content;
        return no_more(map);
    }

    // Array form: the variant name, then the payload. The order is fixed, so nothing is buffered.
    // is_unit is not consulted, so an array holding just the name fails with length 1 even for a
    // unit variant.
    Status visit_seq(SeqAccess& seq) override {
        std::size_t variant = 0;
        auto tag = seq.next_element([&](Deserializer& d) -> Status {
            auto index = read_variant_identifier(d, shape_.variants);
            if (!index) return fail(std::move(index.error()));
            variant = *index;
            return {};
        });
        if (!tag) return fail(std::move(tag.error()));
        if (!*tag) return fail(invalid_length(0, expecting()));
        auto content = seq.next_element([&](Deserializer& d) { return shape_.read_content(variant, d); });
        if (!content) return fail(std::move(content.error()));
        if (!*content) return fail(invalid_length(1, expecting()));
        return {};
    }

private:
    enum class Key { None, Tag, Content };

    // Skips unknown members until the tag, the content or the end of the object. On Tag or Content
    // the value has not been read yet, so the caller must read it before asking for another key.
    Expected<Key> next_relevant(MapAccess& map) {
        for (;;) {
            auto key = map.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) return Key::None;
            if (**key == shape_.tag) return Key::Tag;
            if (**key == shape_.content) return Key::Content;
            if (auto s = map.skip_value(); !s) return fail(std::move(s.error()));
        }
    }

    // Runs through the rest of the object once both parts are read: unknown members are skipped,
    // while a second tag or content is refused as a duplicate.
    Status no_more(MapAccess& map) {
        auto rest = next_relevant(map);
        if (!rest) return fail(std::move(rest.error()));
        if (*rest == Key::Tag) return fail(duplicate_field(shape_.tag));
        if (*rest == Key::Content) return fail(duplicate_field(shape_.content));
        return {};
    }

    // The tag: a name, or an object of one key whose value is null.
    Status read_tag(Deserializer& d, std::size_t& variant) {
        return d.deserialize_enum([&](EnumAccess& access) -> Status {
            auto index = access.variant(shape_.variants);
            if (!index) return fail(std::move(index.error()));
            variant = *index;
            // Follows the name lookup, so that a payload on the tag is checked as well; the tag
            // itself may not carry data.
            return access.unit_variant();
        });
    }

    const AdjacentlyTagged& shape_;
};

}  // namespace

Status read(Deserializer& de, std::string& out) {
    StringVisitor v(out);
    return de.deserialize_string(v);
}

Status read(Deserializer& de, bool& out) {
    BoolVisitor v(out);
    return de.deserialize_bool(v);
}

// The name serves both as the expected type in the errors and as the visitor's description; the
// bounds come from the type of out.
Status read(Deserializer& de, std::uint8_t& out) { return read_integer(de, out, "u8"); }
Status read(Deserializer& de, std::uint16_t& out) { return read_integer(de, out, "u16"); }
Status read(Deserializer& de, std::uint32_t& out) { return read_integer(de, out, "u32"); }
Status read(Deserializer& de, std::uint64_t& out) { return read_integer(de, out, "u64"); }
Status read(Deserializer& de, std::int8_t& out) { return read_integer(de, out, "i8"); }
Status read(Deserializer& de, std::int16_t& out) { return read_integer(de, out, "i16"); }
Status read(Deserializer& de, std::int32_t& out) { return read_integer(de, out, "i32"); }
Status read(Deserializer& de, std::int64_t& out) { return read_integer(de, out, "i64"); }

Status read(Deserializer& de, double& out) {
    FloatVisitor<double> v(out, "f64");
    return de.deserialize_number(v);
}

Status read(Deserializer& de, float& out) {
    FloatVisitor<float> v(out, "f32");
    return de.deserialize_number(v);
}

// Needs no visitor, because the deserializer builds the Value itself.
Status read(Deserializer& de, Value& out) { return de.read_value(out); }

Status read_seq(Deserializer& de, const ReadFn& element) {
    SeqVisitor v(element);
    return de.deserialize_seq(v);
}

Status read_map(Deserializer& de, const std::function<Status(std::string&&, Deserializer&)>& member) {
    MapVisitor v(member);
    return de.deserialize_map(v);
}

Status read_struct(Deserializer& de, std::string_view name, std::span<const Field> fields) {
    StructVisitor v(fmt::format("struct {}", name), fields, true);
    return de.deserialize_struct(v);
}

Status read_fields(Deserializer& de, std::string_view expecting, std::span<const Field> fields, bool allow_array) {
    StructVisitor v(std::string(expecting), fields, allow_array);
    // Without the array form the deserializer is asked for a map, and the visitor was given the
    // same flag, so both sides agree on what is accepted.
    return allow_array ? de.deserialize_struct(v) : de.deserialize_map(v);
}

Expected<std::size_t> read_unit_variant(Deserializer& de, std::span<const std::string_view> names) {
    // Set by the callback below and returned only if the whole enum was read without error.
    std::size_t variant = 0;
    auto s = de.deserialize_enum([&](EnumAccess& access) -> Status {
        auto index = access.variant(names);
        if (!index) return fail(std::move(index.error()));
        variant = *index;
        return access.unit_variant();
    });
    if (!s) return fail(std::move(s.error()));
    return variant;
}

Status read_adjacently_tagged(Deserializer& de, const AdjacentlyTagged& shape) {
    AdjacentVisitor v(shape);
    return de.deserialize_struct(v);
}

Result<void> read_text(std::string_view text, const ReadFn& read) {
    TextDeserializer de(text);
    if (auto s = read(de); !s) return err(s.error().to_string());
    // A reader stops after its own value, so the text behind it needs this separate check: "5 x"
    // reads as 5 and then fails here.
    if (auto s = de.end(); !s) return err(s.error().to_string());
    return {};
}

// Needs no end check as read_text does, because a Value is one complete value with no text behind
// it.
Result<void> read_value(Value& value, const ReadFn& read) {
    ValueDeserializer de(value);
    if (auto s = read(de); !s) return err(s.error().to_string());
    return {};
}

}  // namespace json
