/*
 * Formats an adapter message with its level label and prints it to stderr with a newline.
 */
#include "importer/core/tiptap_log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace importer::core::tiptap {

void tiptap_adapter_log(AdapterLevel level, std::string message) {
  fmt::print(stderr, "[tiptap_adapter][{}] {}\n", level == AdapterLevel::Warn ? "Warn" : "Error",
             message);
}

}  // namespace importer::core::tiptap
