# What keeps a clean build cheap (CI builds everything from scratch, three times over for the
# sanitizers).
#
# lld links the suites' large static executables in about a third of the time of GNU ld.
find_program(OSTREL_LLD ld.lld)
if(OSTREL_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers: the standard library's, fmt's, nlohmann's and GoogleTest's headers are
# parsed once per layer (and once for all suites) instead of once per object. ccache cannot
# reuse an object compiled with one, so they are off where a compiler launcher is set (a
# developer's checkout, where the cache already makes rebuilds cheap); a header missing an
# include of its own then still fails there. They are off, too, where each file compiles alone
# (-DOSTREL_UNITY_BATCH=1, below): a forgotten standard include would else come from them.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(ostrel_pch_default OFF)
else()
  set(ostrel_pch_default ON)
endif()
option(OSTREL_PCH "Precompile the heavy third-party headers" ${ostrel_pch_default})

# The standard headers most of the core reads.
set(OSTREL_PCH_STD <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <utility> <variant> <vector>)

# ostrel_precompile(target [FMT] [JSON] [GTEST]): the standard headers, and those of the
# libraries named.
function(ostrel_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FMT;JSON;GTEST" "" "")
  if(NOT OSTREL_PCH OR OSTREL_UNITY_BATCH EQUAL 1)
    return()
  endif()
  set(headers ${OSTREL_PCH_STD})
  if(arg_FMT)
    list(APPEND headers <fmt/format.h>)
  endif()
  if(arg_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  if(arg_GTEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# ostrel_reuse_precompiled(target from): target compiles with from's precompiled headers (the
# same flags; only the definitions and include folders differ, which the headers do not read).
function(ostrel_reuse_precompiled target from)
  if(OSTREL_PCH AND NOT OSTREL_UNITY_BATCH EQUAL 1)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# ostrel_unity(target): target compiles its files a few at a time as one object, so the headers
# they share are parsed and their templates instantiated once per batch, not once per file. Two
# files of one target must then not define the same name at file scope. In a batch a file also
# sees what the files before it included: -DOSTREL_UNITY_BATCH=1 builds each file alone, without
# the precompiled headers, to check that every file includes what it uses.
set(OSTREL_UNITY_BATCH 8 CACHE STRING "Files compiled together as one object")
function(ostrel_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_BATCH})
  # A type in an unnamed namespace is fine in a file of its own; in a batch GCC takes the file
  # for a header and warns.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
