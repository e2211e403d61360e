/*
 * Supplies the editor format's feature set and the labelled feature list. Both walk
 * all_features(), so a new feature reaches them once FEATURE_COUNT is raised, but its label comes
 * from a table read by enumerator position, which must grow in step. Display names turn into short
 * ids by plain comparison.
 */
#include "model/format.hpp"

#include <array>
#include <utility>

namespace model::format {
namespace {

// Label and description of each feature, in declared order.
constexpr std::array<std::pair<std::string_view, std::string_view>, FEATURE_COUNT> FEATURE_TEXTS = {{
    {"本文", "通常のテキスト本文"},
    {"見出し", "大見出し、中見出し等の構造"},
    {"太字", "強調表示（太字）"},
    {"斜体", "斜体表示"},
    {"下線", "下線表示"},
    {"ルビ", "漢字の読み仮名（《...》）"},
    {"文字色", "文字色の指定"},
    {"文字背景色", "文字背景色の指定"},
    {"画像", "挿絵・図版"},
    {"動画", "挿入動画・外部動画"},
    {"縦中横", "縦書き中の横組み"},
    {"注記", "入力者注などのメタデータ"},
    {"字下げ", "行頭の空白による字下げ"},
    {"外字", "JIS水準外の文字"},
    {"返り点", "漢文の返り点"},
    {"配置", "地付き（右寄せ）、中揃え等"},
    {"割り注", "行間の補足注釈"},
    {"改ページ", "ページ送り"},
    {"区切り線", "セクション区切り"},
    {"傍点", "傍点による強調"},
    {"傍線", "傍線による強調"},
    {"文字サイズ", "文字サイズの変更（標準±3段階）"},
    {"フォント", "フォントの指定（指定なし可）"},
    {"表", "表組み"},
    {"枠", "枠囲み"},
}};

}  // namespace

std::set<Feature> MoxilEditorFormat::supported_features() const {
    std::set<Feature> out;
    for (auto feature : all_features()) {
        // Works by exclusion: a new feature counts as supported here unless this test names it.
        if (feature != Feature::Vertical) out.insert(feature);
    }
    return out;
}

// Case and spacing must match exactly, so "aozora bunko" gives "unknown".
std::string_view format_id_for_name(std::string_view name) {
    if (name == "Plain Text") return "plaintext";
    if (name == "Ostrel Vivividi Project") return "zarn";
    if (name == "Aozora Bunko") return "aozora";
    return "unknown";
}

std::vector<FeatureInfo> feature_infos_for(const std::set<Feature>& supported) {
    std::vector<FeatureInfo> out;
    out.reserve(FEATURE_COUNT);
    for (auto feature : all_features()) {
        // Ruby has the value 5 and so takes the sixth row, "ルビ"; a row out of order would mislabel
        // features without an error.
        const auto& [label, description] = FEATURE_TEXTS[static_cast<std::size_t>(feature)];
        out.push_back({std::string(label), std::string(description), supported.contains(feature), feature});
    }
    return out;
}

}  // namespace model::format
