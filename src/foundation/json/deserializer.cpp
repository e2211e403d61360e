/*
 * Holds the default answers of Visitor and two small readers built on it, for variant names and
 * for null. Each default visit fails with an invalid-type error that names what was found and what
 * the concrete visitor expected, so a visitor overrides just the kinds it accepts. The readers
 * pass such a visitor to a deserializer and collect the outcome from it.
 */
#include "json/deserializer.hpp"

#include <fmt/format.h>

namespace json {

Status Visitor::visit_null() { return fail(invalid_type(Unexpected::null(), expecting())); }
Status Visitor::visit_bool(bool v) { return fail(invalid_type(Unexpected::boolean(v), expecting())); }
Status Visitor::visit_u64(std::uint64_t v) { return fail(invalid_type(Unexpected::unsigned_integer(v), expecting())); }
Status Visitor::visit_i64(std::int64_t v) { return fail(invalid_type(Unexpected::signed_integer(v), expecting())); }
Status Visitor::visit_f64(double v) { return fail(invalid_type(Unexpected::floating(v), expecting())); }
Status Visitor::visit_string(std::string&& v) { return fail(invalid_type(Unexpected::string(v), expecting())); }
// The call is virtual, so a visitor that overrides only visit_string also receives lent strings.
// IdentifierVisitor relies on this.
Status Visitor::visit_str(std::string_view v) { return visit_string(std::string(v)); }
Status Visitor::visit_seq(SeqAccess&) { return fail(invalid_type(Unexpected::sequence(), expecting())); }
Status Visitor::visit_map(MapAccess&) { return fail(invalid_type(Unexpected::map(), expecting())); }

namespace {

// Accepts a variant as an exact name or as an index; other kinds fall to the defaults of Visitor.
class IdentifierVisitor final : public Visitor {
public:
    explicit IdentifierVisitor(std::span<const std::string_view> names) : names_(names) {}
    std::string expecting() const override { return "variant identifier"; }
    Status visit_string(std::string&& v) override {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == v) {
                index = i;
                return {};
            }
        }
        return fail(unknown_variant(v, names_));
    }
    Status visit_u64(std::uint64_t v) override {
        // With ten names, 9 is the last index accepted and 10 fails. Comparing before the cast
        // keeps a large 64-bit number from being narrowed.
        if (v < names_.size()) {
            index = static_cast<std::size_t>(v);
            return {};
        }
        return fail(
            invalid_value(Unexpected::unsigned_integer(v), fmt::format("variant index 0 <= i < {}", names_.size())));
    }
    // Meaningful only after a successful visit; its initial 0 would otherwise pass for the first
    // variant.
    std::size_t index = 0;

private:
    std::span<const std::string_view> names_;
};

class UnitVisitor final : public Visitor {
public:
    std::string expecting() const override { return "unit"; }
    Status visit_null() override { return {}; }
};

}  // namespace

Expected<std::size_t> read_variant_identifier(Deserializer& de, std::span<const std::string_view> names) {
    IdentifierVisitor v(names);
    // The status is checked before index is used, because a failed visit leaves index at 0.
    if (auto s = de.deserialize_identifier(v); !s) return fail(std::move(s.error()));
    return v.index;
}

Status read_unit(Deserializer& de) {
    UnitVisitor v;
    return de.deserialize_unit(v);
}

}  // namespace json
