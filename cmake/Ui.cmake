# The page (ui/): a TypeScript project bundled by esbuild. `npm ci` runs when ui/node_modules
# (shared by the checkout's build folders; nothing embeds it) does not hold the lock file's
# install; the bundle is made again when any source under ui/ changes, into the build tree, and
# only that folder is embedded.
#   OSTREL_UI_DIST   the bundle's folder (index.html, app.js, style.css)
#   OSTREL_UI_STAMP  made once the bundle is complete: what the embedding depends on
find_program(OSTREL_NODE node REQUIRED)
find_program(OSTREL_NPM npm REQUIRED)
set(OSTREL_UI_SOURCE ${PROJECT_SOURCE_DIR}/ui)
set(OSTREL_UI_BUILD ${CMAKE_BINARY_DIR}/ui)
set(OSTREL_UI_DIST ${OSTREL_UI_BUILD}/dist)
set(OSTREL_UI_STAMP ${OSTREL_UI_BUILD}/page.stamp)
set(OSTREL_UI_MODULES_STAMP ${OSTREL_UI_BUILD}/npm-ci.stamp)

# The install runs only when ui/node_modules does not hold this lock file's install yet, under a
# file lock (cmake/UiPackages.cmake): the build folders of one checkout share it.
add_custom_command(OUTPUT ${OSTREL_UI_MODULES_STAMP}
  COMMAND ${CMAKE_COMMAND} -DNPM=${OSTREL_NPM} -DUI=${OSTREL_UI_SOURCE} -DSTAMP=${OSTREL_UI_MODULES_STAMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/UiPackages.cmake
  DEPENDS ${OSTREL_UI_SOURCE}/package.json ${OSTREL_UI_SOURCE}/package-lock.json
          ${PROJECT_SOURCE_DIR}/cmake/UiPackages.cmake
  COMMENT "Checking the page's packages")

file(GLOB_RECURSE OSTREL_UI_PAGE_SOURCES CONFIGURE_DEPENDS ${OSTREL_UI_SOURCE}/src/*)
set(OSTREL_UI_PAGE_INPUTS ${OSTREL_UI_PAGE_SOURCES} ${OSTREL_UI_SOURCE}/index.html ${OSTREL_UI_SOURCE}/style.css
  ${OSTREL_UI_SOURCE}/build.mjs)
add_custom_command(OUTPUT ${OSTREL_UI_STAMP}
  COMMAND ${OSTREL_NODE} ${OSTREL_UI_SOURCE}/build.mjs --out ${OSTREL_UI_BUILD}
  COMMAND ${CMAKE_COMMAND} -E touch ${OSTREL_UI_STAMP}
  DEPENDS ${OSTREL_UI_MODULES_STAMP} ${OSTREL_UI_PAGE_INPUTS}
  COMMENT "Bundling the page")
add_custom_target(ostrel_ui_page DEPENDS ${OSTREL_UI_STAMP})

# The page's unit tests, bundled for node's test runner (tests/CMakeLists.txt runs them and
# the type check).
function(ostrel_ui_tests)
  # The commands test reads the backend's command table (tests/app/command_table_test.cpp).
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${OSTREL_UI_SOURCE}/test/*)
  set(stamp ${OSTREL_UI_BUILD}/tests.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${OSTREL_NODE} ${OSTREL_UI_SOURCE}/build.mjs --out ${OSTREL_UI_BUILD} --tests
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${OSTREL_UI_MODULES_STAMP} ${OSTREL_UI_PAGE_SOURCES} ${tests} ${OSTREL_UI_SOURCE}/build.mjs
            ${PROJECT_SOURCE_DIR}/tests/app/command_table_test.cpp
    COMMENT "Bundling the page's unit tests")
  add_custom_target(ostrel_ui_tests ALL DEPENDS ${stamp})
  add_test(NAME ui_unit_tests COMMAND ${OSTREL_NODE} --test ${OSTREL_UI_BUILD}/test/)
  # The codec against the real backend, on a corpus text.
  set_tests_properties(ui_unit_tests PROPERTIES ENVIRONMENT
    "OSTREL_EXE=$<TARGET_FILE:ostrel-vivividi>;OSTREL_OV_IPC=$<TARGET_FILE:ov-ipc>;OSTREL_CORPUS_DIR=${PROJECT_SOURCE_DIR}/../shared/corpus/aozora")
  # The backend's answers the page's tests read (ui/test/fixtures/) are recorded again from this
  # build and compared with the checked-in ones, ids and times masked; the activity recording,
  # whose counts follow the hour it is made at, by its keys and types.
  set(fixtures ${OSTREL_UI_SOURCE}/test/fixtures)
  cmake_path(SET corpus NORMALIZE ${PROJECT_SOURCE_DIR}/../shared/corpus/aozora)
  foreach(recording editor:record.mjs:editor-fixtures.json:corpus catalog:record-catalog.mjs:editor-action-catalog.json:
                    import:record-import.mjs:import-fixtures.json:corpus
                    search_convert:record-search-convert.mjs:search-convert-fixtures.json:corpus
                    settings:record-settings.mjs:settings-fixtures.json:corpus activity:record-activity.mjs:activity.json:shape)
    string(REPLACE ":" ";" parts "${recording}")
    list(GET parts 0 name)
    list(GET parts 1 recorder)
    list(GET parts 2 fixture)
    list(GET parts 3 how)
    set(shape "")
    set(needs ${corpus})
    if(how STREQUAL "shape")
      set(shape --shape)
    elseif(NOT how STREQUAL "corpus")
      set(needs "")
    endif()
    add_test(NAME ui_fixture_${name}_is_current
             COMMAND ${OSTREL_NODE} ${fixtures}/rerecord.mjs ${shape} ${recorder} ${fixtures}/${fixture}
                     $<TARGET_FILE_DIR:ov-ipc> ${needs})
    set_tests_properties(ui_fixture_${name}_is_current PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  add_test(NAME ui_type_check COMMAND ${OSTREL_NODE} ${OSTREL_UI_SOURCE}/node_modules/typescript/bin/tsc
           --noEmit -p ${OSTREL_UI_SOURCE})
endfunction()
