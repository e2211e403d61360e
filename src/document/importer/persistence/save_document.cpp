#include "importer/persistence/save_document.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "binds/ranks.hpp"
#include "import_journal/import_journal.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/task.hpp"
#include "types/bind.hpp"
#include "util/atomic_write.hpp"
#include "util/cpus.hpp"
#include "util/os_error.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace layout = project_files::layout;

namespace importer::persistence {
namespace {

namespace fs = std::filesystem;
namespace vrt_ir = model::vrt_ir;
using model::vrt_document::VrtIrDocument;

// `made`, if given, gains each folder this call creates, the outermost first. A failure names
// the folder.
Result<void> ensure_folder(const fs::path& folder, const fs::path& project_dir, std::vector<fs::path>* made = nullptr) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return {};
    // One level at a time, so only what this call made counts as made: not a folder another
    // process made meanwhile, nor a link standing where the folder should be (that fails).
    std::vector<fs::path> levels{folder};
    for (auto at = folder.parent_path(); !at.empty() && !fs::exists(fs::symlink_status(at, ec));
         at = at.parent_path()) {
        levels.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        // create_directory asks for 0777; the process's mask applies.
        if (fs::create_directory(*level, ec)) {
            if (made) made->push_back(*level);
        } else if (ec) {
            return err(project_files::file_failure("create folder", *level, project_dir, util::os_error_text(ec)));
        }
    }
    return {};
}

// Parents by heading level: a level-0 entry hangs at the root without disturbing the chain;
// a deeper one hangs under the nearest open entry of a lower level.
class ParentStack {
public:
    std::string parent_of(std::uint8_t level, const std::string& node_id) {
        if (level == 0) return std::string(types::ROOT_PARENT);
        while (!open_.empty() && open_.back().level >= level) open_.pop_back();
        std::string parent = open_.empty() ? std::string(types::ROOT_PARENT) : open_.back().node_id;
        open_.push_back({level, node_id});
        return parent;
    }

private:
    struct Open {
        std::uint8_t level;
        std::string node_id;
    };
    std::vector<Open> open_;
};

json::Value asset_record(const std::string& asset_id, const std::string& title, const std::string& timestamp) {
    json::Value record = json::Value::object();
    record["id"] = asset_id;
    record["asset_type"] = "cjk";
    record["kind"] = "composite";
    record["source"] = "managed";
    record["path"] = std::string(layout::NODES) + "/" + asset_id + ".json";
    record["title"] = title;
    record["is_trashed"] = false;
    record["created_at"] = timestamp;
    record["updated_at"] = timestamp;
    record["meta"] = nullptr;
    return record;
}

// A node file's text goes to its file in pieces of about this size, so a long node is never
// held as text.
constexpr std::size_t NODE_TEXT_CHUNK = 64 * 1024;

// `text` appended to `out` with `indent` after each of its line breaks: a value written at the
// level of a file's first moved to where lines are indented so.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    if (indent.empty()) {
        out.append(text);
        return;
    }
    for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n')) {
        out.append(text.substr(0, at + 1));
        out.append(indent);
        text.remove_prefix(at + 1);
    }
    out.append(text);
}

}  // namespace

struct DocumentWriter::State {
    fs::path project_dir;
    std::string bind_id = util::new_uuid_v7_text();
    std::string timestamp = util::rfc3339_utc_millis_z(std::chrono::system_clock::now());
    // The node files and asset records become durable together before the bind names them, so
    // a crash leaves at worst files no bind names.
    std::optional<util::AtomicWriteBatch> files{std::in_place};
    // Every file the batch holds: once its commit has begun, some may stand in place.
    std::vector<fs::path> placed;
    bool folders_made = false;
    // The folders made for the save, removed again (when still empty) if the save fails.
    std::vector<fs::path> made_folders;
    // The bind is durable: the save stands.
    bool committed = false;
    // The import's note is in the project.
    bool noted = false;
    json::Value nodes = json::Value::object();
    json::Value edges = json::Value::array();
    json::Value primary_asset_ids = json::Value::array();
    ParentStack parents;
    binds::SiblingRanks ranks;
    std::string first_node_id;
    // The nodes are written in order on a worker while the caller goes on (its parse, say), each
    // handed on in pieces of a few of its elements; a few pieces may wait their turn, so a node
    // that takes long to write seldom stops the caller, and a long node is never held whole.
    struct Opening {
        std::string asset_id;
        std::string title;
    };
    // A block's start (the block without its content, which follows item by item), an item of
    // its content, and its end, each naming the block by the caller's number.
    struct BlockOpening {
        std::size_t block;
        vrt_ir::VrtIrElement empty;
    };
    struct IntoBlock {
        std::size_t block;
        vrt_ir::VrtIrElement element;
    };
    struct NodeIntoBlock {
        std::size_t block;
        vrt_ir::VrtIrNode node;
    };
    struct BlockClosing {
        std::size_t block;
        std::optional<std::size_t> into;
    };
    using Step = std::variant<vrt_ir::VrtIrElement, BlockOpening, IntoBlock, NodeIntoBlock, BlockClosing>;
    struct Piece {
        std::optional<Opening> opening;  // on a node's first piece
        std::vector<Step> steps;
        bool closing = false;  // on a node's last piece
    };
    static constexpr std::size_t PIECES_AHEAD = 16;
    // A piece goes on once its elements' texts hold this many bytes, or with its node's end.
    static constexpr std::size_t PIECE_BYTES = 64 * 1024;
    std::optional<runtime::mpsc::Sender<Piece>> pieces;
    std::optional<runtime::JoinHandle<Result<void>>> writer;
    Piece filling;
    std::size_t filling_bytes = 0;

    // The worker starts with the writer, before a parse's own helpers take the threads left.
    // It mostly waits on writes and syncs, so it pays on a busy machine too; only where the
    // process may run on one CPU, or no thread can be had, does the caller write each piece
    // itself as it goes.
    void start_writer() {
        if (util::usable_cpus() < 2) {
            own_file.emplace(*this);
            return;
        }
        auto [sender, receiver] = runtime::mpsc::channel<Piece>(PIECES_AHEAD);
        // The worker's first failure ends it; its receiver goes, so the next send fails.
        writer = runtime::spawn_apart([this, receiver = std::move(receiver)]() mutable -> Result<void> {
            NodeFile file{*this};
            while (auto next = receiver.recv()) {
                auto written = file.write(*next);
                give_back(std::move(*next));
                if (!written) return written;
            }
            return {};
        });
        if (writer) {
            pieces = std::move(sender);
        } else {
            own_file.emplace(*this);
        }
    }

    Result<void> send_filling() {
        if (failure) return err(*failure);
        if (own_file) {
            auto piece = std::exchange(filling, {});
            filling_bytes = 0;
            auto written = own_file->write(piece);
            if (!written) failure = written.error();
            return written;
        }
        free_spent();
        const std::size_t count = filling.steps.size();
        auto sent = pieces->send(std::exchange(filling, {}));
        // The next piece likely holds about as many: room for them at once.
        filling.steps.reserve(count);
        filling_bytes = 0;
        if (!sent) return settle();
        return {};
    }

    // A piece written goes back to be freed by the caller's thread, which made its elements:
    // freed on the worker, each of its many small blocks would go back to the caller's heap
    // under a lock the caller's own allocations contend for.
    void give_back(Piece piece) {
        std::lock_guard lock(spent_mutex);
        spent.push_back(std::move(piece));
    }
    void free_spent() {
        std::vector<Piece> written;
        {
            std::lock_guard lock(spent_mutex);
            written.swap(spent);
        }
    }
    std::mutex spent_mutex;
    std::vector<Piece> spent;

    // Once every piece sent is written: the first failure, if any; it stays the answer.
    Result<void> settle() {
        pieces.reset();
        if (writer) {
            auto done = writer->wait();
            writer.reset();
            free_spent();
            if (!done) {
                failure = done.error();
            } else if (!*done) {
                failure = done->error();
            }
        }
        if (failure) return err(*failure);
        return {};
    }
    std::optional<std::string> failure;

    // The worker's side: the node file open and its record once it ends.
    class NodeFile {
    public:
        explicit NodeFile(State& state) : state_(state) {
            // The level of the root's items, the same in every node file.
            std::string head;
            json::PrettyWriter writer(head);
            begin_node_json(writer, {});
            root_level_ = writer.level();
        }

        Result<void> write(Piece& piece) {
            if (piece.opening) {
                opening_ = std::move(*piece.opening);
                if (auto begun = state_.begin_file(state_.project_dir / layout::NODES / (opening_.asset_id + ".json"));
                    !begun)
                    return begun;
                text_.clear();
                json_.emplace(text_);
                begin_node_json(*json_, opening_.asset_id);
            }
            for (auto& step : piece.steps) {
                if (auto* element = std::get_if<vrt_ir::VrtIrElement>(&step)) {
                    vrt_ir::write_json(*json_, text_, *element, NODE_TEXT_CHUNK, spill_);
                } else if (auto* opening = std::get_if<BlockOpening>(&step)) {
                    auto& block = blocks_[opening->block];
                    block = std::make_unique<OpenBlock>(root_level_);
                    vrt_ir::begin_block_json(block->json, opening->empty);
                    block->empty = std::move(opening->empty);
                } else if (auto* into = std::get_if<IntoBlock>(&step)) {
                    auto& block = *blocks_.at(into->block);
                    vrt_ir::write_json(block.json, block.text, into->element, NODE_TEXT_CHUNK, put_aside(block));
                } else if (auto* node = std::get_if<NodeIntoBlock>(&step)) {
                    auto& block = *blocks_.at(node->block);
                    vrt_ir::write_json(block.json, block.text, node->node, NODE_TEXT_CHUNK, put_aside(block));
                } else if (auto closed = close_block(std::get<BlockClosing>(step)); !closed) {
                    return closed;
                }
                if (!spilled_) return spilled_;
            }
            if (!piece.closing) return {};
            vrt_ir::end_root_json(*json_);
            json_->end_object();
            if (auto written = state_.named(state_.files->append(text_)); !written) return written;
            if (auto ended = state_.named(state_.files->end()); !ended) return ended;
            return state_.add_file(state_.project_dir / layout::ASSET_METADATA / (opening_.asset_id + ".json"),
                                   json::to_pretty(asset_record(opening_.asset_id, opening_.title, state_.timestamp)));
        }

    private:
        // An open block is written whole on its own and goes where it closes into at its end. It
        // is written at the level of the root's items, where all but a warichu closed by its line
        // go, so it moves there as it stands; elsewhere each of its lines gains the indentation
        // that place has more. A block longer than a chunk waits in a temporary beside the node
        // files; a short one, in hand.
        struct OpenBlock {
            explicit OpenBlock(int level) : json(text, level) {}
            vrt_ir::VrtIrElement empty;
            std::string text;
            json::PrettyWriter json;
            std::optional<std::size_t> aside;
        };

        static void begin_node_json(json::PrettyWriter& json, std::string_view asset_id) {
            json.begin_object();
            json.key(layout::NODE_ID_KEY);
            json.string(asset_id);
            json.key(layout::NODE_FORMAT_VERSION_KEY);
            json.integer(layout::NODE_FORMAT_VERSION);
            json.key(layout::NODE_CONTENT_KEY);
            vrt_ir::begin_root_json(json);
        }

        std::function<void(std::string_view)> put_aside(OpenBlock& block) {
            return [this, &block](std::string_view text) {
                if (!spilled_) return;
                if (!block.aside) {
                    auto beside = state_.reach(state_.project_dir / layout::NODES / "block.json");
                    auto begun = beside ? state_.named(state_.files->begin_aside(*beside))
                                        : Result<std::size_t>(err(beside.error()));
                    if (!begun) {
                        spilled_ = err(begun.error());
                        return;
                    }
                    block.aside = *begun;
                }
                spilled_ = state_.named(state_.files->append_aside(*block.aside, text));
            };
        }

        Result<void> close_block(const BlockClosing& closing) {
            auto node = blocks_.extract(closing.block);
            auto& block = *node.mapped();
            vrt_ir::end_block_json(block.json, block.empty);
            OpenBlock* into = closing.into ? blocks_.at(*closing.into).get() : nullptr;
            json::PrettyWriter& out = into ? into->json : *json_;
            std::string& text = into ? into->text : text_;
            out.foreign_value();
            const std::string indent(static_cast<std::size_t>(out.level() - block.json.level()) * 2, ' ');
            if (block.aside) {
                // What stands before the block goes on first, then the block.
                auto put = into ? put_aside(*into) : spill_;
                put(text);
                text.clear();
                if (!spilled_) return spilled_;
                std::string indented;
                auto moved = state_.files->drain_aside(*block.aside, [&](std::string_view piece) -> Result<void> {
                    if (indent.empty()) {
                        put(piece);
                    } else {
                        indented.clear();
                        append_indented(indented, piece, indent);
                        put(indented);
                    }
                    return spilled_;
                });
                // A piece handed on that failed is named already.
                if (!moved) return spilled_ ? state_.named(std::move(moved)) : spilled_;
            }
            append_indented(text, block.text, indent);
            return {};
        }

        State& state_;
        int root_level_ = 0;
        Opening opening_;
        // The node file's text not yet written, and the writer that fills it.
        std::string text_;
        std::optional<json::PrettyWriter> json_;
        // The first failure to write a piece of the text; later pieces are not written.
        Result<void> spilled_;
        const std::function<void(std::string_view)> spill_ = [this](std::string_view text) {
            if (spilled_) spilled_ = state_.named(state_.files->append(text));
        };
        // The blocks open, by the caller's numbers.
        std::map<std::size_t, std::unique_ptr<OpenBlock>> blocks_;
    };
    // The node file the caller writes when no worker could start.
    std::optional<NodeFile> own_file;

    Result<void> make_folders() {
        if (folders_made) return {};
        if (auto made = ensure_folder(project_dir / layout::NODES, project_dir, &made_folders); !made) return made;
        if (auto made = ensure_folder(project_dir / layout::ASSET_METADATA, project_dir, &made_folders); !made)
            return made;
        folders_made = true;
        return {};
    }

    // A failure of the batch, naming the file it concerns.
    template <class T>
    Result<T> named(Result<T> done) const {
        if (done) return done;
        return std::unexpected(project_files::file_failure("write", files->failed_target(), project_dir, done.error()));
    }

    // The file's folder in the project, never reached through a link in place of one.
    Result<util::FileInFolder> reach(const fs::path& target) const {
        return project_files::reach_project_file(target, project_dir);
    }

    Result<void> begin_file(fs::path target) {
        auto reached = reach(target);
        if (!reached) return std::unexpected(reached.error());
        if (auto begun = named(files->begin(*reached)); !begun) return begun;
        placed.push_back(std::move(target));
        return {};
    }

    Result<void> add_file(fs::path target, std::string_view bytes) {
        auto reached = reach(target);
        if (!reached) return std::unexpected(reached.error());
        if (auto written = named(files->add(*reached, bytes)); !written) return written;
        placed.push_back(std::move(target));
        return {};
    }

    // A save that failed leaves the project as it was: its files carry fresh ids, so nothing
    // else names them, and of its folders only those it made and left empty go.
    void undo() {
        files.reset();  // removes the temporaries not renamed
        removal::discard_made(project_dir, placed, {made_folders.rbegin(), made_folders.rend()});
        if (noted) import_journal::drop(project_dir, bind_id);
    }
};

DocumentWriter::DocumentWriter(fs::path project_dir) : state_(std::make_unique<State>()) {
    state_->project_dir = std::move(project_dir);
    state_->start_writer();
}

DocumentWriter::~DocumentWriter() {
    (void)state_->settle();
    if (!state_->committed) state_->undo();
}

Result<void> DocumentWriter::begin_node(std::string title, std::uint8_t level) {
    auto& s = *state_;
    if (auto made = s.make_folders(); !made) return made;
    std::string asset_id = util::new_uuid_v7_text();
    const std::string node_id = util::new_uuid_v7_text();
    if (s.first_node_id.empty()) s.first_node_id = node_id;
    const std::string parent = s.parents.parent_of(level, node_id);

    json::Value node = json::Value::object();
    node["id"] = node_id;
    node["asset_id"] = asset_id;
    node["link_type"] = "primary";
    s.nodes[node_id] = std::move(node);
    s.primary_asset_ids.push_back(asset_id);
    json::Value edge = json::Value::object();
    edge["parent"] = parent;
    edge["child"] = node_id;
    edge["rank"] = s.ranks.next(parent);
    s.edges.push_back(std::move(edge));
    s.filling.opening = State::Opening{std::move(asset_id), std::move(title)};
    return {};
}

Result<void> DocumentWriter::add_element(vrt_ir::VrtIrElement element) {
    auto& s = *state_;
    s.filling_bytes += vrt_ir::text_bytes(element);
    s.filling.steps.emplace_back(std::move(element));
    if (s.filling_bytes < State::PIECE_BYTES) return {};
    return s.send_filling();
}

Result<void> DocumentWriter::open_block(std::size_t block, vrt_ir::VrtIrElement empty) {
    // A block may open before the first node does; its temporary goes beside the node files.
    if (auto made = state_->make_folders(); !made) return made;
    state_->filling.steps.emplace_back(State::BlockOpening{block, std::move(empty)});
    return {};
}

Result<void> DocumentWriter::add_into_block(std::size_t block, vrt_ir::VrtIrElement element) {
    auto& s = *state_;
    s.filling_bytes += vrt_ir::text_bytes(element);
    s.filling.steps.emplace_back(State::IntoBlock{block, std::move(element)});
    if (s.filling_bytes < State::PIECE_BYTES) return {};
    return s.send_filling();
}

Result<void> DocumentWriter::add_node_into_block(std::size_t block, vrt_ir::VrtIrNode node) {
    auto& s = *state_;
    s.filling_bytes += vrt_ir::text_bytes(node);
    s.filling.steps.emplace_back(State::NodeIntoBlock{block, std::move(node)});
    if (s.filling_bytes < State::PIECE_BYTES) return {};
    return s.send_filling();
}

Result<void> DocumentWriter::close_block(std::size_t block, std::optional<std::size_t> into) {
    state_->filling.steps.emplace_back(State::BlockClosing{block, into});
    return {};
}

Result<void> DocumentWriter::end_node() {
    state_->filling.closing = true;
    return state_->send_filling();
}

Result<void> DocumentWriter::add(std::string title, std::uint8_t level, vrt_ir::Elements elements) {
    if (auto begun = begin_node(std::move(title), level); !begun) return begun;
    for (auto& element : elements) {
        if (auto added = add_element(std::move(element)); !added) return added;
    }
    return end_node();
}

Result<SavedDocument> DocumentWriter::finish(const std::string& bind_name, const std::optional<std::string>& colophon) {
    auto& s = *state_;
    if (auto written = s.settle(); !written) return err(written.error());
    if (auto made = ensure_folder(s.project_dir / layout::NODES, s.project_dir); !made) return err(made.error());
    if (s.first_node_id.empty()) return err("Empty document");
    // Noted before the first file goes into place: an import cut off from here on leaves its
    // files to the next lock taker, which removes them unless the bind stands.
    import_journal::PendingImport pending{
        s.bind_id, {}, colophon, std::map<std::string, import_journal::FileIdentity>{}};
    for (const auto& asset_id : s.primary_asset_ids) pending.asset_ids.push_back(asset_id.get<std::string>());
    // Each file as it will stand once renamed into place, so that only those go if it is cut off.
    for (const auto& [target, status] : s.files->temporaries())
        pending.made->emplace(target.lexically_relative(s.project_dir).generic_string(),
                              import_journal::FileIdentity::of(status));
    if (auto noted = import_journal::note(s.project_dir, pending); !noted) return err(noted.error());
    s.noted = true;
    if (auto committed = s.named(s.files->commit()); !committed) return err(committed.error());

    json::Value bind = json::Value::object();
    bind["id"] = s.bind_id;
    bind["name"] = bind_name;
    bind["nodes"] = std::move(s.nodes);
    bind["edges"] = std::move(s.edges);
    bind["primary_asset_ids"] = std::move(s.primary_asset_ids);
    const fs::path binds_dir = s.project_dir / layout::BINDS;
    if (auto made = ensure_folder(binds_dir, s.project_dir, &s.made_folders); !made) return err(made.error());
    const fs::path bind_file = binds_dir / (s.bind_id + ".json");
    // Renamed into place before its folder's sync fails, the bind goes with the rest.
    s.placed.push_back(bind_file);
    auto reached = s.reach(bind_file);
    if (!reached) return err(reached.error());
    if (auto written = util::write_file_atomic(*reached, json::to_pretty(bind)); !written)
        return err(project_files::file_failure("write", bind_file, s.project_dir, written.error()));
    s.committed = true;
    // Only a save that stands changes the colophon; it belongs to the bind, so a colophon
    // that cannot be written now is left to the next lock taker, as after a crash.
    import_journal::finish(s.project_dir, pending);
    return SavedDocument{s.bind_id, s.first_node_id};
}

Result<SavedDocument> save_document(const fs::path& project_dir, VrtIrDocument document,
                                    const std::string& fallback_title) {
    const std::string bind_name = document.title.value_or(fallback_title);
    DocumentWriter writer(project_dir);
    if (!document.sections.empty()) {
        for (auto& section : document.sections) {
            if (auto added = writer.add(std::move(section.title), section.level, std::move(section.elements)); !added)
                return err(added.error());
        }
    } else if (auto* body = document.root ? document.root->node.as<vrt_ir::node::Root>() : nullptr) {
        if (auto added = writer.add(bind_name, 0, std::move(body->elements)); !added) return err(added.error());
    }
    return writer.finish(bind_name, document.colophon);
}

}  // namespace importer::persistence
