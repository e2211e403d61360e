/*
 * Reads the persona and willpower tables from JSON text: the two table functions hand the text to
 * the JSON library, and the json_read overloads say how each struct is filled, with a value range
 * read as a two-number array.
 */
#include "writing_rhythm/archetypes.hpp"

#include "json/read.hpp"

namespace writing_rhythm {

namespace {

// A range is an array of exactly two numbers, low then high.
class RangeVisitor final : public json::Visitor {
public:
    // Writes straight into the caller's range, which must outlive the visitor; an array that fails
    // at its second element has already changed `low`.
    explicit RangeVisitor(ValueRange& out) : out_(out) {}
    std::string expecting() const override { return "a tuple of size 2"; }
    json::Status visit_seq(json::SeqAccess& seq) override {
        double* slots[] = {&out_.low, &out_.high};
        for (std::size_t i = 0; i < 2; ++i) {
            auto more = seq.next_element([&](json::Deserializer& de) { return json::read(de, *slots[i]); });
            if (!more) return json::fail(std::move(more.error()));
            // Here `i` is the number of elements read, so [0.5] is reported as length 1.
            if (!*more) return json::fail(json::invalid_length(i, expecting()));
        }
        // Further elements are read only to be counted, so that [1, 2, 3, 4] is reported as length
        // 4. They still have to read as numbers, or that error comes first.
        double extra = 0.0;
        std::size_t length = 2;
        while (true) {
            auto more = seq.next_element([&](json::Deserializer& de) { return json::read(de, extra); });
            if (!more) return json::fail(std::move(more.error()));
            if (!*more) break;
            ++length;
        }
        if (length != 2) return json::fail(json::invalid_length(length, expecting()));
        return {};
    }

private:
    ValueRange& out_;
};

}  // namespace

json::Status json_read(json::Deserializer& de, ValueRange& out) {
    RangeVisitor visitor(out);
    return de.deserialize_seq(visitor);
}

json::Status json_read(json::Deserializer& de, PersonaProfile& out) {
    return json::read_fields(
        de, "struct PersonaProfile",
        {json::field("mu_limit_range", out.mu_limit_range), json::field("cv_limit_range", out.cv_limit_range),
         json::field("config", out.config), json::field("profile", out.profile)},
        false);
}

json::Status json_read(json::Deserializer& de, D1Archetype& out) {
    return json::read_fields(de, "struct D1Archetype",
                             {json::field("config", out.config), json::field("profile", out.profile)}, false);
}

Result<PersonaTable> read_persona_table(std::string_view text) { return json::from_text<PersonaTable>(text); }

Result<D1ArchetypeTable> read_willpower_table(std::string_view text) { return json::from_text<D1ArchetypeTable>(text); }

}  // namespace writing_rhythm
