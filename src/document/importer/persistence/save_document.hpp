// Saving an imported manuscript into a project folder as one new bind: a node file and an
// asset record per section, arranged by heading level, and the colophon in "endofbook.json".
// Files are written directly (not through the storage broker), the bind file last; a save
// that fails removes what it wrote, so the project is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/vrt_document.hpp"
#include "util/result.hpp"

namespace importer::persistence {

struct SavedDocument {
    std::string bind_id;
    // The virtual node id of the first entry (not its asset id).
    std::string node_id;
};

// The bind is named by the document's title, else by `fallback_title`. Error texts: "Empty
// document", or the operating system's text of a folder or file that could not be written.
Result<SavedDocument> save_document(const std::filesystem::path& project_dir,
                                    model::vrt_document::VrtIrDocument document, const std::string& fallback_title);

// The same save fed as a parse goes, so neither the whole document nor a whole node is ever
// held. Each node's file and asset record are written on a worker while the caller goes on
// (a failure is answered by a later call or by finish()), but
// named by nothing until finish() makes them durable and writes the bind; a writer dropped
// before the bind is durable removes every file and folder it made.
class DocumentWriter {
public:
    explicit DocumentWriter(std::filesystem::path project_dir);
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // One node given an element at a time, as a parse places them: begin_node(), add_element()
    // for each, end_node(). Its file is written as the elements come.
    Result<void> begin_node(std::string title, std::uint8_t level);
    Result<void> add_element(model::vrt_ir::VrtIrElement element);
    Result<void> end_node();
    // Blocks (indentations, alignments, tables, boxes, warichus) given in pieces, as many open at
    // once as the caller likes, each named by a number of the caller's, unique among those open:
    // open_block() with its content empty, add_into_block() for each of its elements
    // (add_node_into_block() for each of a warichu's paragraphs), close_block(). The closed block
    // stands where the same block given whole would: after what add_element() gave the open node
    // before, or after what the open block `into` names was given before. The file's bytes are
    // those of the blocks given whole: a block's content waits in a temporary file beside the
    // node files, so a long one is not held. A block may open before the node it closes into.
    Result<void> open_block(std::size_t block, model::vrt_ir::VrtIrElement empty);
    Result<void> add_into_block(std::size_t block, model::vrt_ir::VrtIrElement element);
    Result<void> add_node_into_block(std::size_t block, model::vrt_ir::VrtIrNode node);
    Result<void> close_block(std::size_t block, std::optional<std::size_t> into);
    // One node whole: a section, or a document's whole body.
    Result<void> add(std::string title, std::uint8_t level, model::vrt_ir::Elements elements);
    // Fails as save_document does. Before the first file goes into place the save leaves a note
    // in the project (import_journal), so that the next lock taker removes what a save cut off
    // before its bind wrote. The colophon is written once the bind is durable (the old one stays
    // until then); if it cannot be, the save still stands and the next lock taker writes it.
    Result<SavedDocument> finish(const std::string& bind_name, const std::optional<std::string>& colophon);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace importer::persistence
