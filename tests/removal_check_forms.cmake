cmake_minimum_required(VERSION 3.25)
# Runs cmake/CheckRemovals.cmake on tests/fixtures/removal_gate/src and fails unless it refuses
# every form in forms.cpp, each on its line, and nothing in lookalikes.cpp.
#   cmake -DCHECK=<CheckRemovals.cmake> -DFIXTURE=<fixture src> -P removal_check_forms.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK} RESULT_VARIABLE status ERROR_VARIABLE out
                OUTPUT_VARIABLE ignored)
if(status EQUAL 0)
  message(FATAL_ERROR "the check refused nothing")
endif()
# rename, renameat, fs::rename, copy_file overwriting, truncate, O_TRUNC, a call split across
# lines, one split by a block comment, a pointer to rmdir, a pointer to rename, an output stream
# (it truncates), fopen, creat, resize_file, copy_file updating, a system call by number,
# fallocate punching a hole and collapsing a range, a shell command.
foreach(line 17 18 19 20 21 22 23 25 26 28 30 31 32 33 34 35 36 37 38)
  string(FIND "${out}" "src/elsewhere/forms.cpp:${line}:" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "forms.cpp:${line} was not refused:\n${out}")
  endif()
endforeach()
# The library's remove through a namespace alias, and after a using-directive.
foreach(form "aliased.cpp:6:" "using.cpp:6:")
  string(FIND "${out}" "src/elsewhere/${form}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${form} was not refused:\n${out}")
  endif()
endforeach()
string(FIND "${out}" "src/elsewhere/removes.cpp:6: std::filesystem::remove" at)
if(at EQUAL -1)
  message(FATAL_ERROR "removes.cpp:6 was not refused:\n${out}")
endif()
string(FIND "${out}" "lookalikes.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a lookalike was refused:\n${out}")
endif()
