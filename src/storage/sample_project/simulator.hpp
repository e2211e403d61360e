// Fills a freshly created project with the sample novel: one bind of eleven top-level nodes
// (a web cover image, a how-to page with an embedded video, nine chapters), twelve asset
// records and ten node documents, all written through the storage broker like any other
// caller's requests.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker.hpp"
#include "util/result.hpp"

namespace sample_project {

// One chapter of a manuscript: its heading line and its paragraphs, trimmed.
struct Chapter {
    std::string title;
    std::vector<std::string> paragraphs;
};

// Splits a manuscript at its "第n章" headings (n from 一 to 九). Blank lines, the title line
// "終点行き" and the end mark "了" are dropped, and so are lines before the first heading.
std::vector<Chapter> parse_chapters(std::string_view text);

// Builds the sample into the broker's open project, printing its progress on standard
// output; ends at the first failed request with that request's error text. Nothing written
// before a failure is undone.
Result<void> run_sample_project_simulation(const broker::BrokerState& broker);

}  // namespace sample_project
