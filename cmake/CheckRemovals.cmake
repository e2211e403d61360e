cmake_minimum_required(VERSION 3.25)
# Refuses a removal of a file made anywhere but in the project's one gate for removals
# (src/records/removal/). Run by ctest as
#   cmake -DROOT=<src> [-DALLOWED_MUST_EXIST=ON] -P CheckRemovals.cmake
# (with ALLOWED_MUST_EXIST, a listed file that is no longer there fails too: a file moved would
# otherwise be refused under its new name while its old line stays behind).
# A removal is whatever takes a file's place or content away:
# - unlink, unlinkat, rmdir, remove, std::filesystem::remove(_all), or util::remove_entry, the
#   descriptor primitive the gate removes with;
# - a replacement: rename, renameat(2), std::filesystem::rename, a copy with overwrite_existing
#   or update_existing;
# - a truncation: truncate, ftruncate, resize_file, an open with O_TRUNC, creat, fopen or freopen
#   with a mode that writes or appends, an output file stream (which truncates unless told
#   otherwise), fallocate punching a hole, collapsing or zeroing a range;
# - the library's remove and rename through a namespace alias or after a using-directive or
#   using-declaration, a system call by its number, a shell command (system, popen).
# Comments, string literals and the names of included headers are left out, a call may be split
# across lines or comments, and the name met without a call (taken as a function pointer) counts
# as well.
#
# The files below remove only what is none of a project's files, and may go on doing so:
set(ALLOWED
    # the gate itself
    records/removal/removal.cpp
    # the descriptor primitive the gate removes with (declared and defined there)
    base/util/beneath.hpp
    base/util/beneath.cpp
    # an atomic write's own temporary, made exclusively by the same call under a fresh name, and
    # its rename over the target, which is the write itself
    base/util/atomic_write.cpp
    # a copy into a file its one caller names: the migration's backup beside the project
    base/util/copy_file.cpp
    # the application's log files in its data folder (rotated by rename, truncated when asked)
    foundation/logging/file_writer.cpp
    # the recent-projects list in the data folder, set aside when it cannot be read
    shell/recent_projects/recent_projects.cpp
    # the statistics database's stale -wal and -shm in the data folder, once no connection holds them
    rhythm/statistics_db/pool.cpp
    # the recovery file of words an exit could not save, in the data folder, once let go
    app/commands/recovery.cpp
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

set(S "[ \t\r\n]*")
set(WORD_START "(^|[^A-Za-z0-9_])")
set(WORD_END "([^A-Za-z0-9_]|$)")
# Names no other code uses: any mention is a removal, called or taken as a pointer.
set(NAMED "${WORD_START}(unlink|unlinkat|rmdir|remove_entry|renameat|renameat2|truncate|ftruncate|O_TRUNC|overwrite_existing|update_existing|resize_file|creat|ofstream|fstream|basic_ofstream|basic_fstream|FALLOC_FL_PUNCH_HOLE|FALLOC_FL_COLLAPSE_RANGE|FALLOC_FL_ZERO_RANGE|popen)${WORD_END}")
# A system call by its number.
set(SYSCALL "${WORD_START}(SYS|__NR)_(unlink|unlinkat|rmdir|rename|renameat|renameat2|truncate|ftruncate|creat|fallocate)${WORD_END}")
# fopen and freopen with a mode that writes ("w…") or appends ("a…"), the literal read before
# literals are left out.
set(WRITE_MODE "\"[wa][a-z+]*\"")
set(FOPEN "${WORD_START}(fopen|freopen)${S}\\([^,]*,${S}FOPEN_WRITE_MODE")
# A shell command can remove anything.
set(SHELL "(^|[^A-Za-z0-9_.>])(::${S}|std${S}::${S})?system${S}\\(")
# "rename" and "remove" are common words for other things: only the library's.
set(LIBRARY "${WORD_START}(::|std${S}::)${S}(remove|rename)${WORD_END}")
set(FS_NAMES "fs|filesystem")
set(FS_CALLS "(remove|remove_all|rename)${WORD_END}")
# The C library's rename called or taken as a pointer without "::".
set(BARE "(^|[^A-Za-z0-9_.>:])rename${S}\\(|[=(]${S}&?${S}rename${S}[,)]")

# The text with comments and literals blanked, its lines kept where they were.
function(code_of text out)
  string(REGEX REPLACE "#[ \t]*include[ \t]*<[^>\n]*>" "" text "${text}")
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)+'" "' '" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  set(done "")
  while(TRUE)
    string(FIND "${text}" "/*" open)
    if(open EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${open} before)
    math(EXPR after_open "${open} + 2")
    string(SUBSTRING "${text}" ${after_open} -1 rest)
    string(FIND "${rest}" "*/" close)
    if(close EQUAL -1)
      set(comment "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${close} comment)
      math(EXPR after_close "${close} + 2")
      string(SUBSTRING "${rest}" ${after_close} -1 rest)
    endif()
    string(REGEX REPLACE "[^\n]" "" kept_lines "${comment}")
    string(APPEND done "${before} ${kept_lines} ")
    set(text "${rest}")
  endwhile()
  string(APPEND done "${text}")
  string(REGEX REPLACE "//[^\n]*" "" done "${done}")
  set(${out} "${done}" PARENT_SCOPE)
endfunction()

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
  file(READ ${ROOT}/${file} text)
  # Square brackets would end CMake's list items early.
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  # (A statement's end reads as "," in the lines shown.)
  string(REPLACE ";" "," text "${text}")
  string(REGEX REPLACE "${WRITE_MODE}" " FOPEN_WRITE_MODE " marked "${text}")
  code_of("${marked}" code)
  string(REPLACE "\n" ";" lines "${text}")
  # The library's names under another name: a namespace alias, or unqualified after "using".
  set(names "${FS_NAMES}")
  string(REGEX MATCHALL "namespace${S}[A-Za-z_][A-Za-z0-9_]*${S}=${S}(::)?${S}std${S}::${S}(experimental${S}::${S})?filesystem"
         aliases "${code}")
  foreach(alias ${aliases})
    string(REGEX REPLACE "^namespace${S}([A-Za-z_][A-Za-z0-9_]*).*" "\\1" alias "${alias}")
    string(APPEND names "|${alias}")
  endforeach()
  set(FS "(${names})${S}::${S}${FS_CALLS}")
  set(UNQUALIFIED "(^|[^A-Za-z0-9_.>:])${FS_CALLS}")
  set(patterns NAMED SYSCALL FOPEN SHELL LIBRARY FS BARE)
  if(code MATCHES "using${S}(namespace${S})?(::)?${S}(std${S}::${S})?(${names})${WORD_END}")
    list(APPEND patterns UNQUALIFIED)
  endif()
  foreach(pattern ${patterns})
    set(rest "${code}")
    set(consumed 0)
    while(TRUE)
      string(REGEX MATCH "${${pattern}}" found "${rest}")
      if(NOT found)
        break()
      endif()
      string(FIND "${rest}" "${found}" at)
      math(EXPR position "${consumed} + ${at}")
      string(SUBSTRING "${code}" 0 ${position} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks line)
      math(EXPR line "${line} + 1")
      math(EXPR index "${line} - 1")
      list(GET lines ${index} shown)
      string(STRIP "${shown}" shown)
      string(APPEND refused "  src/${file}:${line}: ${shown}\n")
      string(LENGTH "${found}" length)
      math(EXPR skip "${at} + ${length}")
      string(SUBSTRING "${rest}" ${skip} -1 rest)
      math(EXPR consumed "${consumed} + ${skip}")
    endwhile()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR "A file is removed, replaced or truncated outside the project's one gate for removals "
                      "(src/records/removal/; see cmake/CheckRemovals.cmake):\n${refused}")
endif()
