// The import-format interface, the editor's own format, and the labelled feature lists the
// UI and the command line show.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/feature.hpp"

namespace model::format {

class Format {
public:
    virtual ~Format() = default;
    // A fresh set on every call.
    virtual std::set<Feature> supported_features() const = 0;
    virtual std::string name() const = 0;
    // Without the dot.
    virtual std::vector<std::string> file_extensions() const = 0;
};

// The editor's own project format: what a node edited in the web UI can hold.
class MoxilEditorFormat final : public Format {
public:
    // Every feature except Vertical.
    std::set<Feature> supported_features() const override;
    std::string name() const override { return "Ostrel Vivividi Project"; }
    std::vector<std::string> file_extensions() const override { return {"zarn", "json"}; }
};

// "plaintext", "zarn" or "aozora" for the three formats' display names, else "unknown".
std::string_view format_id_for_name(std::string_view name);

struct FeatureInfo {
    std::string label;
    std::string description;
    bool supported = false;
    Feature feature = Feature::Body;
    friend bool operator==(const FeatureInfo&, const FeatureInfo&) = default;
};

// One entry per feature in declared order, supported when the set holds it.
std::vector<FeatureInfo> feature_infos_for(const std::set<Feature>& supported);

}  // namespace model::format
