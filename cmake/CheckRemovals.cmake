cmake_minimum_required(VERSION 3.25)
# Refuses a removal of a file made anywhere but in the project's one gate for removals
# (src/records/removal/). Run by ctest as
#   cmake -DROOT=<src> [-DALLOWED_MUST_EXIST=ON] -P CheckRemovals.cmake
# (with ALLOWED_MUST_EXIST, a listed file that is no longer there fails too: a file moved would
# otherwise be refused under its new name while its old line stays behind).
# A removal is a call of unlink, unlinkat, rmdir, remove or std::filesystem::remove(_all), or of
# util::remove_entry, the descriptor primitive the gate removes with.
#
# The files below remove only what is none of a project's files, and may go on doing so:
set(ALLOWED
    # the gate itself
    records/removal/removal.cpp
    # the descriptor primitive the gate removes with (declared and defined there)
    base/util/beneath.hpp
    base/util/beneath.cpp
    # an atomic write's own temporary, made exclusively by the same call under a fresh name
    base/util/atomic_write.cpp
    # the application's log files in its data folder
    foundation/logging/file_writer.cpp
    # the single-instance socket in the runtime folder
    shell/single_instance/single_instance.cpp
    # the application's own temporary folder (a closed sample project included), never a project elsewhere
    shell/menu/menu_actions.cpp
    # the sample project's place in that temporary folder, replaced by each New Sample Project
    app/commands/project/lifecycle/sample_place.cpp
    # the copies of pictures for the web view, in that temporary folder
    app/commands/project/assets/temp_image.cpp
    # a migration's backup, which stands beside the project and never inside it
    records/migration/migrate.cpp)

set(CALL "(^|[^A-Za-z0-9_])(unlink|unlinkat|rmdir|remove_entry)[ \t]*\\(")
set(STD_CALL "(^|[^A-Za-z0-9_:])(::|std::)remove[ \t]*\\(")
set(FS_CALL "(fs|filesystem)::remove(_all)?[ \t]*\\(")

get_filename_component(ROOT ${ROOT} ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.hpp ${ROOT}/*.h)
set(refused "")
if(ALLOWED_MUST_EXIST)
  foreach(file ${ALLOWED})
    if(NOT EXISTS ${ROOT}/${file})
      string(APPEND refused "  src/${file}: listed as allowed, but there is no such file\n")
    endif()
  endforeach()
endif()
foreach(file ${sources})
  if(file IN_LIST ALLOWED)
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${CALL}" OR code MATCHES "${STD_CALL}" OR code MATCHES "${FS_CALL}")
      string(STRIP "${line}" shown)
      string(APPEND refused "  src/${file}:${number}: ${shown}\n")
    endif()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR "A file is removed outside the project's one gate for removals "
                      "(src/records/removal/; see cmake/CheckRemovals.cmake):\n${refused}")
endif()
