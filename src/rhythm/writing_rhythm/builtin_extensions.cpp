/*
 * Builds the list of shipped extensions, a single entry that is given the writing-rhythm manager
 * as the app state holds it at the time of the call.
 */
#include "writing_rhythm/builtin_extensions.hpp"

#include "shell/app_handle.hpp"

#include "writing_rhythm/extension.hpp"
#include "writing_rhythm/manager.hpp"

namespace writing_rhythm {

std::vector<std::unique_ptr<extensions::Extension>> builtin_extensions(shell::AppHandle& app) {
    std::vector<std::unique_ptr<extensions::Extension>> out;
    out.push_back(std::make_unique<writing_rhythm::WritingRhythmExtension>(
        app.try_state<writing_rhythm::WritingRhythmManager>()));
    return out;
}

}  // namespace writing_rhythm
