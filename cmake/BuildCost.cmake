# What keeps a clean build cheap (CI builds everything from scratch, three times over for the
# sanitizers).
#
# Precompiled headers: the standard library's, fmt's, nlohmann's and GoogleTest's headers are
# parsed once per layer (and once for all suites) instead of once per object. ccache cannot
# reuse an object compiled with one, so they are off where a compiler launcher is set (a
# developer's checkout, where the cache already makes rebuilds cheap); a header missing an
# include of its own then still fails there.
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
  if(NOT OSTREL_PCH)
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
  if(OSTREL_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
