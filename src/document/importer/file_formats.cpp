/*
 * Lists the importable formats by asking each format object for its name and extensions and
 * deriving the id from that name.
 */
#include "importer/file_formats.hpp"

#include "importer/formats/aozora/format.hpp"
#include "importer/formats/plain/plain.hpp"
#include "model/format.hpp"

namespace importer {

std::vector<FileFormatInfo> get_supported_file_formats() {
    const formats::aozora::AozoraFormat aozora;
    const formats::plain::PlainFormat plain;
    const model::format::MoxilEditorFormat editor;
    std::vector<FileFormatInfo> out;
    // The casts give the list one element type; the pointers refer to the locals above, which
    // outlive the loop.
    for (const model::format::Format* format :
         {static_cast<const model::format::Format*>(&aozora), static_cast<const model::format::Format*>(&plain),
          static_cast<const model::format::Format*>(&editor)}) {
        auto name = format->name();
        out.push_back({std::string(model::format::format_id_for_name(name)), format->file_extensions(), name});
    }
    return out;
}

}  // namespace importer
