// Short builders for document trees in tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "model/vrt_ir.hpp"

namespace vrt_test {

// Element ids the cases share.
inline constexpr const char* ID = "0190f0a2-3b4c-7d5e-8f60-718293a4b5c6";
inline constexpr const char* ID1 = "0190f0a2-3b4c-7d5e-8f60-000000000001";
inline constexpr const char* ID2 = "0190f0a2-3b4c-7d5e-8f60-000000000002";
inline constexpr const char* ID3 = "0190f0a2-3b4c-7d5e-8f60-000000000003";
inline constexpr const char* ID4 = "0190f0a2-3b4c-7d5e-8f60-000000000004";
inline constexpr const char* ID5 = "0190f0a2-3b4c-7d5e-8f60-000000000005";

using namespace model::vrt_ir;

// Through the system's own JSON text reader, as node files and editor
// content are read.
inline json::Value J(std::string_view text) {
    auto value = json::parse(text);
    if (!value) throw std::runtime_error(value.error());
    return std::move(*value);
}

inline VrtIrNode text(std::string t) { return node::Text{std::move(t)}; }
inline VrtIrNode para(Nodes nodes) { return node::Paragraph{std::move(nodes)}; }
inline Child child(VrtIrNode n) { return Child(std::move(n)); }
inline VrtIrElement elem(VrtIrNode n) { return VrtIrElement::create(std::move(n)); }
inline VrtIrElement elem_with_id(std::string_view id, VrtIrNode n) {
    return VrtIrElement{VrtIrAttributes{*util::parse_uuid(id), {}}, std::move(n)};
}
inline VrtIrNode root(Elements elements) { return node::Root{std::move(elements)}; }

// Builds a vector from move-only-friendly arguments (initializer lists copy).
template <class T, class... Args>
std::vector<T> list(Args&&... args) {
    std::vector<T> out;
    (out.push_back(std::forward<Args>(args)), ...);
    return out;
}
template <class... Args>
Nodes nodes(Args&&... args) {
    return list<VrtIrNode>(std::forward<Args>(args)...);
}
template <class... Args>
Elements elements(Args&&... args) {
    return list<VrtIrElement>(std::forward<Args>(args)...);
}

}  // namespace vrt_test
