# Build step (cmake -P): writes a C++ source that carries the writing-rhythm tables as text,
# so the executable never reads them from disk.
#   -DPERSONA=<archetypes.json> -DWILLPOWER=<l2_willpower_archetypes.json> -DOUTPUT=<generated .cpp>
file(READ ${PERSONA} persona)
file(READ ${WILLPOWER} willpower)
foreach(content IN ITEMS "${persona}" "${willpower}")
  string(FIND "${content}" ")ovtable\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "a table holds the literal's closing sequence")
  endif()
endforeach()
set(text "// Generated from the tables in the tree at build time; do not edit.
#include \"writing_rhythm/archetypes.hpp\"

namespace writing_rhythm {
namespace {
constexpr char persona_text[] = R\"ovtable(${persona})ovtable\";
constexpr char willpower_text[] = R\"ovtable(${willpower})ovtable\";
}  // namespace

std::string_view embedded_persona_text() { return {persona_text, sizeof persona_text - 1}; }
std::string_view embedded_willpower_text() { return {willpower_text, sizeof willpower_text - 1}; }

}  // namespace writing_rhythm
")
include(${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake)
write_if_changed(${OUTPUT} "${text}")
