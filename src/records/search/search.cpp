/*
 * Searches the node files of a project folder and turns the matches into snippets with titles. The
 * listed files are shared out among a few threads, where a filter over the raw bytes comes first,
 * then a scan for single blocks, and a parse of the whole file only where that scan gives no
 * answer. Matches land in a slot per file, so the answer keeps listing order whatever order the
 * reads finish in. Titles come from the asset records, joined by file stem once there is a hit.
 * The query must be lowercased before it reaches the filter or the matching functions.
 */
#include "search/search.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "json/read.hpp"
#include "json/value.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "search/block_scan.hpp"
#include "search/search_filter.hpp"
#include "text/utf8.hpp"
#include "util/cpus.hpp"
#include "util/foreground_reads.hpp"
#include "util/start_threads.hpp"

namespace layout = project_files::layout;

namespace search {

namespace fs = std::filesystem;

namespace {

// Both context widths count code points, not bytes, so a snippet is never cut inside a UTF-8
// sequence.
constexpr std::size_t CONTEXT_BEFORE = 20;
constexpr std::size_t CONTEXT_AFTER = 25;

using CodePoints = std::vector<UChar32>;

// Ill-formed bytes become U+FFFD, so decoding cannot fail. A code point takes at least one byte,
// which makes the byte count enough to reserve.
CodePoints code_points(std::string_view text) {
    CodePoints out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(c);
    }
    return out;
}

// Encodes the half-open range [from, to). The append macro checks nothing, so the points must be
// valid code points, as code_points() gives them. Three bytes a point is only a reservation;
// four-byte characters may make the string grow.
std::string utf8(const CodePoints& points, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve((to - from) * 3);
    for (std::size_t i = from; i < to; ++i) {
        char buffer[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, points[i]);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// True for empty text as well, so an empty query ends the search just as a blank one does.
bool only_white_space(std::string_view text) {
    return std::ranges::all_of(code_points(text), [](UChar32 c) { return u_isUWhiteSpace(c); });
}

// The comparison is case-sensitive, and a file named just ".json" has no extension and does not
// count.
bool is_json_file_name(const fs::path& path) { return path.extension() == ".json"; }

// The pointer reaches into `object` and holds only while that value lives unchanged; null means
// the key is absent. Callers here make sure first that they hold an object.
const json::Value* member(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_block_type(const json::Value& object) {
    const json::Value* type = member(object, "type");
    return type != nullptr && type->is_string() && (*type == "paragraph" || *type == "heading");
}

// An id that is not a string counts as no id: 7 gives nullopt, not "7".
std::optional<std::string> id_in(const json::Value* holder) {
    if (holder == nullptr || !holder->is_object()) return std::nullopt;
    const json::Value* id = member(*holder, "id");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// A block must pass two tests: the full lowercase mapping of its text has to contain the query,
// then find_match_fragments() has to find it character by character. The second works on the
// original text, so snippets keep their case.
void handle_block(const json::Value& text_source, std::optional<std::string> id, std::string_view lowered_query,
                  std::vector<SearchFragment>& out) {
    // The text nodes are joined with nothing between them, so a word split by formatting, "wo" and
    // "rd", is still found as "word".
    std::string text;
    block_plain_text(text_source, text);
    if (lowercase(text).find(lowered_query) == std::string::npos) return;
    for (auto& fragment : find_match_fragments(text, lowered_query)) {
        // Copied, not moved, because all fragments of the block carry the same id.
        fragment.paragraph_id = id;
        out.push_back(std::move(fragment));
    }
}

// The fragments of the blocks found in the file's bytes: only a block that holds a character
// the query cannot do without, and whose text values may spell it, is parsed and lowercased.
void collect_raw_block_fragments(std::string_view file, const std::vector<RawBlock>& blocks, const FileFilter& filter,
                                 std::string_view lowered_query, std::vector<SearchFragment>& out) {
    std::vector<std::size_t> anchors;
    // False when the query has no character that must appear as itself; then there are no
    // positions to go by and may_match() alone decides.
    const bool anchored = filter.anchors(file, anchors);
    auto anchor = anchors.begin();
    for (const RawBlock& block : blocks) {
        // This subtraction needs the block's view to point into the very buffer that `file`
        // covers.
        const auto begin = static_cast<std::size_t>(block.text_source.data() - file.data());
        // Blocks come in document order, so their starts only grow and the search can go on from
        // the last anchor instead of from the beginning.
        anchor = std::ranges::lower_bound(anchor, anchors.end(), begin);
        // With anchors at 40 and 900, a block at 100 of 50 bytes gets anchor 900, which is not
        // below 150, so the block is skipped unparsed.
        if (anchored && (anchor == anchors.end() || *anchor >= begin + block.text_source.size())) continue;
        // The file as a whole has passed this test already, but perhaps thanks to another block.
        if (!filter.may_match(block.text_source)) continue;
        const auto text_source = json::from_text<json::Value>(block.text_source);
        if (!text_source) continue;
        std::optional<std::string> id;
        // The id is still JSON text with its quotes, so it is parsed to decode any escapes.
        if (block.id)
            if (auto text = json::from_text<std::string>(*block.id)) id = std::move(*text);
        handle_block(*text_source, std::move(id), lowered_query, out);
    }
}

// The ".json" entries of a folder in listing order; none when it cannot be listed. A listing
// that fails part way keeps what it gave.
std::vector<fs::path> json_entries(const fs::path& folder, bool regular_files_only) {
    std::vector<fs::path> paths;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return paths;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that an entry whose type cannot be told is skipped without
        // ending the listing.
        std::error_code type_ec;
        if (regular_files_only && !it->is_regular_file(type_ec)) continue;
        if (is_json_file_name(it->path())) paths.push_back(it->path());
    }
    return paths;
}

// Runs work(index, buffer) for every index below `count` on a few threads, each with a read
// buffer of its own; the files are read concurrently, in no particular order. The threads are
// as many as the CPUs the process may run on; where the system lets fewer start, the caller
// reads what they would have.
void for_each_file(std::size_t count, const std::function<void(std::size_t, std::string&)>& work) {
    constexpr std::size_t FILES_PER_THREAD = 64, MAX_THREADS = 8;
    // One thread per 64 files, within the CPU count and 8. On 8 CPUs, 300 files give 4 threads,
    // the caller among them; fewer than 128 files stay on the caller alone.
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(util::usable_cpus(), count / FILES_PER_THREAD), 1, MAX_THREADS);
    // Each fetch_add hands an index to exactly one thread. Relaxed order is enough because the
    // counter guards no other data.
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        std::string buffer;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i, buffer);
    };
    // `helpers` is declared after `next` and `run`, so it is destroyed before them; the threads
    // refer to both.
    const auto helpers = util::start_threads(threads - 1, [&](std::size_t) { run(); });
    // The caller draws from the same counter until it runs out, so the work gets done even if no
    // helper starts.
    run();
}

// The file's JSON object, none when its bytes are not UTF-8, do not parse or are no object.
std::optional<json::Value> json_object(std::string_view bytes) {
    if (!text::utf8::valid(bytes)) return std::nullopt;
    auto value = json::from_text<json::Value>(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

// The fragments of one node file; none when it cannot be read or parsed.
void search_file(const fs::path& path, std::string& buffer, const FileFilter& filter, std::string_view lowered_query,
                 std::vector<SearchFragment>& out) {
    // The byte filter runs before UTF-8 validation and any parsing, so a file that cannot match
    // costs no more than its read and this scan.
    if (!project_files::read_file_bytes_into(path, buffer) || !filter.may_match(buffer)) return;
    // content_blocks() leaves this check to its caller.
    if (!text::utf8::valid(buffer)) return;
    // The blocks are views into `buffer`, which must stay untouched until they are collected. An
    // empty list is an answer too and returns without fragments; only nullopt leads to the full
    // parse below.
    if (const auto blocks = content_blocks(buffer)) {
        collect_raw_block_fragments(buffer, *blocks, filter, lowered_query, out);
        return;
    }
    auto node = json_object(buffer);
    if (!node) return;
    if (const json::Value* content = member(*node, layout::NODE_CONTENT_KEY))
        collect_block_fragments(*content, lowered_query, out);
}

// Maps record ids to titles. Records that are unreadable, or lack a string id or a string title,
// are left out.
std::map<std::string, std::string> asset_titles(const fs::path& folder) {
    const auto paths = json_entries(folder, true);
    // One slot per file, sized up front, lets the threads store records without a lock; the map is
    // filled afterwards on one thread.
    std::vector<std::optional<std::pair<std::string, std::string>>> records(paths.size());
    for_each_file(paths.size(), [&](std::size_t i, std::string& buffer) {
        if (!project_files::read_file_bytes_into(paths[i], buffer)) return;
        auto record = json_object(buffer);
        if (!record) return;
        const json::Value* id = member(*record, "id");
        const json::Value* title = member(*record, "title");
        if (id != nullptr && title != nullptr && id->is_string() && title->is_string())
            records[i].emplace(id->get<std::string>(), title->get<std::string>());
    });
    std::map<std::string, std::string> titles;
    for (auto& record : records)  // in listing order: a later record of an id replaces the title
        if (record) titles[std::move(record->first)] = std::move(record->second);
    return titles;
}

}  // namespace

std::string_view default_search_title() { return "Untitled Node"; }

std::string lowercase(std::string_view text) {
    // For pure ASCII the mapping is a plain shift of A to Z, so ICU is not needed.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    struct Closer {
        void operator()(UCaseMap* map) const { ucasemap_close(map); }
    };
    // One case map per thread, opened at its first non-ASCII text and closed when the thread ends.
    thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, Closer>(ucasemap_open("", 0, &status));
    }();
    // Lowercasing can lengthen the text: U+0130 grows from two bytes to three. Ten bytes of input
    // get 23 here.
    std::string out(text.size() + text.size() / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                                    text.data(), static_cast<std::int32_t>(text.size()), &status);
        // On overflow ICU reports the full length needed, so the second attempt has a buffer of
        // the right size.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        // On any other failure the text comes back with its case unchanged.
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

// Each character folds to exactly one, so a position in `folded` is the same position in
// `original`, and the snippet can be cut from the unfolded text. The query is not folded here: a
// capital left in it would never match.
std::vector<SearchFragment> find_match_fragments(std::string_view text, std::string_view lowered_query) {
    std::vector<SearchFragment> fragments;
    const CodePoints query = code_points(lowered_query);
    if (query.empty()) return fragments;
    const CodePoints original = code_points(text);
    CodePoints folded(original.size());
    std::ranges::transform(original, folded.begin(),
                           [](UChar32 c) { return static_cast<UChar32>(fold(static_cast<char32_t>(c))); });
    const std::size_t n = original.size(), m = query.size();
    // Written as a sum because n - m would wrap around when the query is longer than the text.
    for (std::size_t p = 0; p + m <= n;) {
        if (!std::equal(query.begin(), query.end(), folded.begin() + static_cast<std::ptrdiff_t>(p))) {
            ++p;
            continue;
        }
        // In a text of 200 characters, a 4-character match at 50 gives the range 30 to 79 with
        // dots at both ends. A match at 20 starts at 0 and gets no leading dots.
        const std::size_t from = p > CONTEXT_BEFORE ? p - CONTEXT_BEFORE : 0;
        const std::size_t to = std::min(n, p + m + CONTEXT_AFTER);
        std::string snippet = utf8(original, from, to);
        if (p > CONTEXT_BEFORE) snippet.insert(0, "...");
        if (p + m + CONTEXT_AFTER < n) snippet += "...";
        fragments.push_back({std::move(snippet), std::nullopt});
        // Going on behind the match keeps occurrences apart: "aa" is found twice in "aaaa", at 0
        // and 2, and once in "aaa".
        p += m;
    }
    return fragments;
}

// Walks arrays and objects to any depth and appends to `out` without clearing it. Strings outside
// text nodes add nothing.
void block_plain_text(const json::Value& value, std::string& out) {
    if (value.is_array()) {
        for (const auto& item : value) block_plain_text(item, out);
        return;
    }
    if (!value.is_object()) return;
    const json::Value* type = member(value, "type");
    const bool text_node = type != nullptr && type->is_string() && *type == "text";
    if (text_node) {
        const json::Value* data = member(value, "data");
        // "data" wins whenever it is present; if it is not a string, "text" is not tried in its
        // place.
        const json::Value* text = data != nullptr ? data : member(value, "text");
        if (text != nullptr && text->is_string()) out += text->get_ref<const std::string&>();
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        // These keys have had their turn above, so an object or array under them is not walked for
        // further text nodes.
        if (text_node && (it.key() == "data" || it.key() == "text")) continue;
        block_plain_text(*it, out);
    }
}

// Descends until it meets a block and stops there: block_plain_text() already takes in everything
// below, so going deeper would report the text of a nested block twice.
void collect_block_fragments(const json::Value& value, std::string_view lowered_query,
                             std::vector<SearchFragment>& out) {
    if (value.is_array()) {
        for (const auto& item : value) collect_block_fragments(item, lowered_query, out);
        return;
    }
    if (!value.is_object()) return;
    const json::Value* attributes = member(value, "attributes");
    const json::Value* node = member(value, "node");
    // The element form is tested first, because its id sits in the wrapper's "attributes" and not
    // in the node itself.
    if (attributes != nullptr && node != nullptr && node->is_object() && is_block_type(*node)) {
        handle_block(*node, id_in(attributes), lowered_query, out);
        return;
    }
    if (is_block_type(value)) {
        // "attrs" takes precedence over "attributes" even when it holds no id.
        const json::Value* attrs = member(value, "attrs");
        handle_block(value, id_in(attrs != nullptr ? attrs : attributes), lowered_query, out);
        return;
    }
    for (const auto& item : value) collect_block_fragments(item, lowered_query, out);
}

namespace {

using Titles = std::map<std::string, std::string>;

// The node's id is its file name without the extension, and that id must equal an asset record's
// "id" for the title to be found.
SearchResult result_of(const fs::path& node, std::vector<SearchFragment> fragments, const Titles& titles) {
    std::string node_id = node.stem().string();
    // A file name that is not UTF-8 gives an empty id, so invalid bytes do not reach the result.
    if (!text::utf8::valid(node_id)) node_id.clear();
    const auto title = titles.find(node_id);
    std::string shown = title != titles.end() ? title->second : std::string(default_search_title());
    return {std::move(node_id), std::move(shown), std::move(fragments)};
}

// Tells the watcher the first hits once the files that come first in the answer are all read
// and hold that many; the titles read for them are kept for the whole answer.
class FirstHits {
public:
    // Keeps references only, so the arguments must outlive this object, and `found` must have its
    // full size before the first file_read().
    FirstHits(const SearchWatch& watch, const std::vector<fs::path>& nodes,
              const std::vector<std::vector<SearchFragment>>& found, const fs::path& asset_folder)
        : watch_(watch), nodes_(nodes), found_(found), asset_folder_(asset_folder), read_(nodes.size()) {}

    // To be called after the fragments of file i are stored. Counting covers only the unbroken run
    // of read files from the start: with files 0 and 2 read, only file 0 counts, and once file 1
    // is in, the count moves on past 2.
    void file_read(std::size_t i) {
        if (!watch_.first_hits) return;
        std::lock_guard lock(mutex_);
        // Taking the lock after the fragments are stored also makes them visible to whichever
        // thread counts them. The flags share bytes in a vector<bool>, so they too need the lock.
        read_[i] = true;
        while (settled_ < nodes_.size() && read_[settled_]) fragments_ += found_[settled_++].size();
        if (told_ || fragments_ < FIRST_HITS) return;
        told_ = true;
        titles_ = asset_titles(asset_folder_);
        std::vector<SearchResult> first;
        // `at` needs no bound, since the files counted so far hold at least FIRST_HITS fragments.
        for (std::size_t at = 0, left = FIRST_HITS; left > 0; ++at) {
            if (found_[at].empty()) continue;
            // The last file may be cut short: with 70 and 50 fragments the watcher gets 70 and 30.
            // These are copies, so the final answer still has all 50.
            const std::size_t taken = std::min(left, found_[at].size());
            first.push_back(result_of(
                nodes_[at], {found_[at].begin(), found_[at].begin() + static_cast<std::ptrdiff_t>(taken)}, *titles_));
            left -= taken;
        }
        // Runs with the mutex held, so threads that finish a file meanwhile wait until the watcher
        // returns.
        watch_.first_hits(first);
    }

    // The titles read for the first hits, or read now.
    Titles titles() { return titles_ ? std::move(*titles_) : asset_titles(asset_folder_); }

private:
    const SearchWatch& watch_;
    const std::vector<fs::path>& nodes_;
    const std::vector<std::vector<SearchFragment>>& found_;
    const fs::path& asset_folder_;
    // Guards the members below while files are being read.
    std::mutex mutex_;
    std::vector<bool> read_;
    std::size_t settled_ = 0, fragments_ = 0;  // the files read from the first on, their fragments
    bool told_ = false;
    std::optional<Titles> titles_;
};

}  // namespace

std::vector<SearchResult> search_project_content(std::string_view project_dir, std::string_view query,
                                                 const SearchWatch& watch) {
    std::vector<SearchResult> results;
    if (only_white_space(query)) return results;
    const util::ForegroundRead reading;
    const fs::path project(project_dir), asset_folder = project / layout::ASSET_METADATA;
    const auto nodes = json_entries(project / layout::NODES, false);
    const std::string lowered_query = lowercase(query);
    // Most files are settled by their bytes; of the others only the blocks that may match are
    // parsed, or the whole file where its bytes do not show its blocks.
    const FileFilter filter(lowered_query);
    // Each thread writes only the slot of its own file. The vector must not be resized while the
    // threads run.
    std::vector<std::vector<SearchFragment>> found(nodes.size());
    FirstHits first_hits(watch, nodes, found, asset_folder);
    // Called from several reading threads, possibly at once, so the watcher's function must allow
    // that.
    const auto stopped = [&] { return watch.stopped && watch.stopped(); };
    for_each_file(nodes.size(), [&](std::size_t i, std::string& buffer) {
        // After a stop the remaining indexes are still drawn, but nothing is read and the file is
        // not reported as read.
        if (stopped()) return;
        search_file(nodes[i], buffer, filter, lowered_query, found[i]);
        first_hits.file_read(i);
    });
    // A stop discards what was found, even one noticed only after the last file.
    if (stopped()) return results;
    // Without a hit the asset records are not read at all.
    if (std::ranges::all_of(found, [](const auto& fragments) { return fragments.empty(); })) return results;
    // The reading is over, so this takes no lock. It may move the stored titles out and is
    // therefore called once.
    const Titles titles = first_hits.titles();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!found[i].empty()) results.push_back(result_of(nodes[i], std::move(found[i]), titles));
    return results;
}

json::Value to_value(const std::vector<SearchResult>& results) {
    json::Value out = json::Value::array();
    for (const auto& result : results) {
        json::Value fragments = json::Value::array();
        for (const auto& fragment : result.fragments) {
            json::Value entry = json::Value::object();
            entry["text"] = fragment.text;
            // The key is always written, with null for a block that has no id.
            entry["paragraph_id"] = fragment.paragraph_id ? json::Value(*fragment.paragraph_id) : json::Value();
            fragments.push_back(std::move(entry));
        }
        json::Value entry = json::Value::object();
        entry["node_id"] = result.node_id;
        entry["title"] = result.title;
        entry["fragments"] = std::move(fragments);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace search
