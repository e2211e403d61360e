# The window suite runs the real executable twice over: as built, and beside a window module
# that serves the test's own pages (tests/gui/page) in place of the UI, so that a page can
# press keys, leave for another page and report what it saw. It also runs the shell itself.
set(OSTREL_PROBE_DIR ${CMAKE_BINARY_DIR}/gui-probe)
ostrel_embed_ui(ostrel_probe_ui ${CMAKE_CURRENT_SOURCE_DIR}/gui/page
  ${CMAKE_CURRENT_BINARY_DIR}/generated/probe_pages.cpp)
ostrel_window_module(ostrel-probe-window ostrel_probe_ui ${OSTREL_PROBE_DIR})
add_custom_command(OUTPUT ${OSTREL_PROBE_DIR}/ostrel-vivividi
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ostrel-vivividi> ${OSTREL_PROBE_DIR}/ostrel-vivividi
  DEPENDS ostrel-vivividi
  COMMENT "Placing the executable beside the test pages' window module")
add_custom_target(ostrel-probe DEPENDS ${OSTREL_PROBE_DIR}/ostrel-vivividi ostrel-probe-window)

pkg_check_modules(X11_TEST REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(test_gui PRIVATE ostrel_window ostrel_window_ui PkgConfig::X11_TEST)
add_dependencies(test_gui ostrel-probe)
target_compile_definitions(test_gui PRIVATE OSTREL_PROBE_EXE_PATH="${OSTREL_PROBE_DIR}/ostrel-vivividi")
