// Typed descriptions of what the backend shares with the web UI: named types (records and
// enumerations, with their module and doc text) kept once each in a collection, and command
// descriptions (arguments and result).
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace typed_bindings {

// A field's or argument's type: a primitive, a reference to a named type, or a container of
// other types (list of T, map K → V, optional T, result of T with an error text).
struct TypeRef {
    enum class Kind { Text, U32, I32, I64, F64, Nothing, Named, List, Map, Optional, Result };
    Kind kind = Kind::Nothing;
    std::string name;           // of a Named type
    std::vector<TypeRef> args;  // element types of the containers

    bool operator==(const TypeRef&) const = default;
};

TypeRef text();
TypeRef u32();
TypeRef i32();
TypeRef i64();
TypeRef f64();
TypeRef nothing();
TypeRef list_of(TypeRef element);
TypeRef map_of(TypeRef key, TypeRef value);
TypeRef optional_of(TypeRef value);
TypeRef result_of(TypeRef ok);

struct Field {
    std::string name;
    TypeRef type;
    std::string doc;

    bool operator==(const Field&) const = default;
};

struct Variant {
    std::string name;
    std::string doc;
    std::optional<TypeRef> payload;    // one unnamed field, or none
    std::vector<std::string> aliases;  // further spellings accepted when reading

    bool operator==(const Variant&) const = default;
};

struct Record {
    std::vector<Field> fields;
    bool operator==(const Record&) const = default;
};

struct Enumeration {
    std::vector<Variant> variants;
    std::optional<std::string> tag;      // adjacently tagged: the tag's key
    std::optional<std::string> content;  // and the content's key
    bool lower_case = false;             // variant names written and read in lower case

    bool operator==(const Enumeration&) const = default;
};

struct NamedType {
    std::string name;
    std::string module;
    std::string doc;
    std::variant<std::monostate, Record, Enumeration> shape;  // monostate while being built
};

class TypeCollection;

// How a named type is described: its identity and a builder of its shape, which registers
// every named type it refers to on the way.
struct TypeDefinition {
    std::string_view name;
    std::string_view module;
    std::string_view doc;
    std::function<std::variant<Record, Enumeration>(TypeCollection&)> shape;
};

class TypeCollection {
public:
    // Enters the type first (so a self-reference finds it), then builds its shape; a type
    // already present is not built again. Answers the reference to it.
    TypeRef named(const TypeDefinition& definition);

    const NamedType* find(const std::string& name) const;
    std::size_t size() const { return types_.size(); }
    // Names in registration order.
    const std::vector<std::string>& order() const { return order_; }

private:
    std::map<std::string, NamedType> types_;
    std::vector<std::string> order_;
};

struct CommandDescription {
    std::string name;
    bool asynchronous = true;
    std::string doc;
    std::vector<std::pair<std::string, TypeRef>> arguments;
    TypeRef result;
};

}  // namespace typed_bindings
