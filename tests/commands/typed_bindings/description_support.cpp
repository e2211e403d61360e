/*
 * Builds the type references and fills the collection of named types. The small builders go
 * through one helper, and a container's element types become its arguments in the order given.
 * Registration enters a type, records its place in the order and only then runs its shape builder,
 * which may call back into the same collection.
 */
#include "commands/typed_bindings/description.hpp"

namespace typed_bindings {
namespace {

TypeRef of(TypeRef::Kind kind, std::vector<TypeRef> args = {}) { return TypeRef{kind, {}, std::move(args)}; }

}  // namespace

TypeRef text() { return of(TypeRef::Kind::Text); }
TypeRef u32() { return of(TypeRef::Kind::U32); }
TypeRef i32() { return of(TypeRef::Kind::I32); }
TypeRef i64() { return of(TypeRef::Kind::I64); }
TypeRef f64() { return of(TypeRef::Kind::F64); }
TypeRef nothing() { return of(TypeRef::Kind::Nothing); }
TypeRef list_of(TypeRef element) { return of(TypeRef::Kind::List, {std::move(element)}); }
TypeRef map_of(TypeRef key, TypeRef value) { return of(TypeRef::Kind::Map, {std::move(key), std::move(value)}); }
TypeRef optional_of(TypeRef value) { return of(TypeRef::Kind::Optional, {std::move(value)}); }
// The success type comes first and the error's text type second.
TypeRef result_of(TypeRef ok) { return of(TypeRef::Kind::Result, {std::move(ok), text()}); }

TypeRef TypeCollection::named(const TypeDefinition& definition) {
    TypeRef ref{TypeRef::Kind::Named, std::string(definition.name), {}};
    auto [it, entered] = types_.try_emplace(
        ref.name, NamedType{ref.name, std::string(definition.module), std::string(definition.doc), std::monostate{}});
    if (!entered) return ref;
    // Recorded before the shape is built, so a type precedes the types first registered by its own
    // builder.
    order_.push_back(ref.name);
    auto shape = definition.shape(*this);
    std::visit([&](auto&& built) { types_.at(ref.name).shape = std::move(built); }, std::move(shape));
    return ref;
}

const NamedType* TypeCollection::find(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
}

}  // namespace typed_bindings
