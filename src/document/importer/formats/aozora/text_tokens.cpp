#include "importer/formats/aozora/text_tokens.hpp"

#include <algorithm>
#include <utility>

#include "text/newline.hpp"
#include "util/cpus.hpp"
#include "util/start_threads.hpp"

namespace importer::formats::aozora::tokenizer {

namespace {

// Below this a text is tokenized faster than helpers start.
constexpr std::size_t LEAST_TEXT_FOR_HELPERS = 1 << 20;
// The text one helper tokenizes at a time; a longer line is read by the reader as it goes, so
// its tokens are never held all at once.
constexpr std::size_t STRETCH_BYTES = 16 << 10;
// Stretches cut ahead of the reader per helper: enough that none waits, few enough to keep the
// tokens held small beside the text.
constexpr std::size_t STRETCHES_PER_HELPER = 2;
// Tokenizing is about a third of the reader's work, and one helper keeps ahead of it; a second
// covers the stretches a helper spends longer on. More only wait to be woken, at a cost in CPU.
constexpr unsigned MOST_HELPERS = 2;

unsigned helpers_for(std::string_view text) {
    if (text.size() < LEAST_TEXT_FOR_HELPERS) return 0;
    // The reader's thread and the one the parse hands its elements to keep a core each, of the
    // cores this process has to itself.
    const unsigned cores = util::idle_cpus();
    return cores > 2 ? std::min(cores - 2, MOST_HELPERS) : 0;
}

}  // namespace

TextTokens::TextTokens(std::string_view text) : TextTokens(text, helpers_for(text)) {}

TextTokens::TextTokens(std::string_view text, unsigned helpers) : text_(text) {
    helper_work_.resize(helpers);
    // Where fewer threads start, the reader tokenizes what none has taken.
    helpers_ = util::start_threads(
        helpers, [this](std::stop_token stop, std::size_t i) { help(std::move(stop), helper_work_[i]); });
    // Fewer started: the system's threads are running out, and the pool may yet need one for
    // the work this parse feeds (its writer, another command's task). One goes back.
    if (helpers_.size() < helpers && !helpers_.empty()) helpers_.pop_back();
    if (!helpers_.empty()) cut_ahead();
}

TextTokens::~TextTokens() {
    for (auto& helper : helpers_) helper.request_stop();
    helpers_.clear();
    for (const auto& work : helper_work_) count_work_done_elsewhere(work);
}

TextTokens::Stretch TextTokens::reused_stretch() {
    if (read_stretches_.empty()) return {};
    Stretch stretch = std::move(read_stretches_.back());
    read_stretches_.pop_back();
    stretch.lines.clear();
    stretch.next_starts.clear();
    stretch.tokens.clear();
    stretch.token_ends.clear();
    stretch.line_ends.clear();
    stretch.left_to_reader = stretch.taken = stretch.done = false;
    return stretch;
}

void TextTokens::cut_ahead() {
    std::size_t cut = 0;
    while (stretches_.size() < STRETCHES_PER_HELPER * helpers_.size() && cut_ < text_.size()) {
        auto& stretch = stretches_.emplace_back(reused_stretch());
        std::size_t bytes = 0;
        while (bytes < STRETCH_BYTES && cut_ < text_.size()) {
            std::size_t from = cut_;
            auto line = text::newline::next_line(text_, from);
            if (line->size() >= STRETCH_BYTES) {
                if (!stretch.lines.empty()) break;
                stretch.left_to_reader = true;
            }
            stretch.lines.push_back(*line);
            stretch.next_starts.push_back(from);
            bytes += from - cut_;
            cut_ = from;
            if (stretch.left_to_reader) break;
        }
        if (stretch.left_to_reader) {
            stretch.taken = stretch.done = true;
        } else {
            const std::lock_guard lock(mutex_);
            untaken_.push_back(&stretch);
            ++cut;
        }
    }
    // A helper woken for each stretch: one woken with nothing to take only costs its wake.
    for (std::size_t i = 0; i < std::min(cut, helpers_.size()); ++i) work_.notify_one();
}

void TextTokens::tokenize(Stretch& stretch, LineTokens& reader) {
    for (const auto line : stretch.lines) {
        reader.start(line);
        while (auto token = reader.next()) {
            stretch.tokens.push_back(std::move(*token));
            stretch.token_ends.push_back(reader.position());
        }
        stretch.line_ends.push_back(stretch.tokens.size());
    }
}

void TextTokens::help(std::stop_token stop, TokenizeWork& work) {
    const WorkCounter counter;
    LineTokens reader;
    while (true) {
        Stretch* stretch = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (!work_.wait(lock, stop, [&] { return !untaken_.empty(); })) break;
            // The farthest from the reader first: a helper held up by a busy machine then holds
            // a stretch the reader reaches last, and those before it are done or its own to take.
            stretch = untaken_.back();
            untaken_.pop_back();
            stretch->taken = true;
        }
        tokenize(*stretch, reader);
        {
            const std::lock_guard lock(mutex_);
            stretch->done = true;
        }
        done_.notify_one();
    }
    work = counter.work();
}

TextTokens::Stretch& TextTokens::first_done() {
    auto& first = stretches_.front();
    std::unique_lock lock(mutex_);
    if (!first.taken) {
        // The untaken stretches stand in their order, so it is the first of them.
        untaken_.pop_front();
        first.taken = true;
        lock.unlock();
        tokenize(first, reader_);
        first.done = true;
        return first;
    }
    done_.wait(lock, [&] { return first.done; });
    return first;
}

std::optional<std::string_view> TextTokens::next_line() {
    if (helpers_.empty()) {
        auto line = text::newline::next_line(text_, next_start_);
        if (line) reader_.start(*line);
        reading_own_line_ = line.has_value();
        return line;
    }
    if (in_stretch_ && ++line_ == stretches_.front().lines.size()) {
        read_stretches_.push_back(std::move(stretches_.front()));
        stretches_.pop_front();
        cut_ahead();
        line_ = 0;
    }
    in_stretch_ = !stretches_.empty();
    if (!in_stretch_) return std::nullopt;
    auto& stretch = line_ == 0 ? first_done() : stretches_.front();
    const auto line = stretch.lines[line_];
    next_start_ = stretch.next_starts[line_];
    token_ = line_ == 0 ? 0 : stretch.line_ends[line_ - 1];
    reading_own_line_ = stretch.left_to_reader;
    if (reading_own_line_) reader_.start(line);
    return line;
}

std::optional<Token> TextTokens::next() {
    if (reading_own_line_) return reader_.next();
    auto& stretch = stretches_.front();
    if (token_ >= stretch.line_ends[line_]) return std::nullopt;
    return std::move(stretch.tokens[token_++]);
}

std::size_t TextTokens::position() const {
    if (reading_own_line_) return reader_.position();
    const auto& stretch = stretches_.front();
    const std::size_t line_begin = line_ == 0 ? 0 : stretch.line_ends[line_ - 1];
    return token_ == line_begin ? 0 : stretch.token_ends[token_ - 1];
}

}  // namespace importer::formats::aozora::tokenizer
