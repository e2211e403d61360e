// A large manuscript for the command-line benchmarks: the corpus texts a filter keeps, repeated
// to about 8 MB of Shift_JIS with CRLF, written to a file of its own in the temporary folder.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace bench_support {

class LargeManuscript {
public:
    // `keep(bytes)` says whether one corpus text goes in.
    template <class Keep>
    LargeManuscript(const std::string& name, Keep keep)
        : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
          file_(dir_ / "manuscript.txt") {
        std::string corpus;
        for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CORPUS_DIR)) {
            if (entry.path().extension() != ".txt") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            if (!in) throw std::runtime_error("cannot read " + entry.path().string());
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (keep(text)) corpus += text;
        }
        if (corpus.empty()) throw std::runtime_error("no usable corpus texts in " OSTREL_CORPUS_DIR);
        while (bytes_.size() < 8'000'000) bytes_ += corpus;
        std::filesystem::create_directories(dir_);
        std::ofstream(file_, std::ios::binary) << bytes_;
    }
    ~LargeManuscript() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    LargeManuscript(const LargeManuscript&) = delete;
    LargeManuscript& operator=(const LargeManuscript&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::string bytes_;
};

}  // namespace bench_support
