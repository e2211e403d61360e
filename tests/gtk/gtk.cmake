# The window suite runs the real executable three ways: as built; beside a window module that
# serves the test's own pages (tests/gtk/page) in place of the UI, so that a page can press
# keys, leave for another page and report what it saw; and beside a module that serves the
# real UI with a script that reports what it shows (tests/gtk/watch). It also runs the shell.
function(ostrel_test_window target dir)
  add_custom_command(OUTPUT ${dir}/ostrel-vivividi
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ostrel-vivividi> ${dir}/ostrel-vivividi
    DEPENDS ostrel-vivividi
    COMMENT "Placing the executable beside the window module of ${dir}")
  add_custom_target(${target} DEPENDS ${dir}/ostrel-vivividi ${target}-window)
  add_dependencies(test_gtk ${target})
endfunction()

set(OSTREL_PROBE_DIR ${CMAKE_BINARY_DIR}/gui-probe)
ostrel_embed_ui(ostrel_probe_ui ${CMAKE_CURRENT_SOURCE_DIR}/gtk/page
  ${CMAKE_CURRENT_BINARY_DIR}/generated/probe_pages.cpp)
ostrel_window_module(ostrel-probe-window ostrel_probe_ui ${OSTREL_PROBE_DIR})
ostrel_test_window(ostrel-probe ${OSTREL_PROBE_DIR})

set(OSTREL_WATCHED_DIR ${CMAKE_BINARY_DIR}/gui-watched)
ostrel_embed_ui(ostrel_watched_ui ${OSTREL_UI_DIST} ${CMAKE_CURRENT_BINARY_DIR}/generated/watched_pages.cpp
  EXTRA_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/gtk/watch/watch.js BUNDLE)
ostrel_window_module(ostrel-watched-window ostrel_watched_ui ${OSTREL_WATCHED_DIR})
ostrel_test_window(ostrel-watched ${OSTREL_WATCHED_DIR})

# The real UI with the benchmark's script (tests/gtk/bench), which reports the page's own times.
set(OSTREL_BENCH_WINDOW_DIR ${CMAKE_BINARY_DIR}/gui-bench)
ostrel_embed_ui(ostrel_bench_ui ${OSTREL_UI_DIST} ${CMAKE_CURRENT_BINARY_DIR}/generated/bench_pages.cpp
  EXTRA_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/gtk/bench/bench.js BUNDLE)
ostrel_window_module(ostrel-bench-window ostrel_bench_ui ${OSTREL_BENCH_WINDOW_DIR})
ostrel_test_window(ostrel-bench ${OSTREL_BENCH_WINDOW_DIR})

pkg_check_modules(X11_TEST REQUIRED IMPORTED_TARGET x11 xtst)
# Xlib's macros (None, Status, Bool) must not reach the files batched after the support's.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/gtk/gui_support.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(test_gtk PRIVATE ostrel_window ostrel_window_ui PkgConfig::X11_TEST)
target_compile_definitions(test_gtk PRIVATE OSTREL_PROBE_EXE_PATH="${OSTREL_PROBE_DIR}/ostrel-vivividi"
  OSTREL_WATCHED_EXE_PATH="${OSTREL_WATCHED_DIR}/ostrel-vivividi"
  OSTREL_BENCH_EXE_PATH="${OSTREL_BENCH_WINDOW_DIR}/ostrel-vivividi")
