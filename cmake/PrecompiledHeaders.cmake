# Precompiled headers: the standard library, GoogleTest and Qt, parsed once per target instead
# of once per source file; every library and test program uses them, and targets compiled with the
# same flags share one (REUSE_FROM), as a header costs several seconds. Project headers stay out,
# so that moving them breaks nothing here.
#
# A compiler launcher such as ccache cannot cache a source file compiled against a precompiled
# header (without extra settings), so they are off by default where one is set: what a cache
# gives a rebuild is worth more than what this gives a build from nothing.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(isp_pch_default OFF)
else()
  set(isp_pch_default ON)
endif()
option(ISP_PRECOMPILED_HEADERS "Precompile the standard, GoogleTest and Qt headers (pointless with ccache)"
  ${isp_pch_default})

# Most of a source file's compile time here is these headers: the program's own files are short.
set(ISP_PCH_STANDARD <algorithm> <array> <chrono> <cstddef> <cstdint> <cstring> <deque> <filesystem> <fstream>
  <functional> <map> <memory> <numeric> <optional> <random> <span> <sstream> <string> <string_view> <utility>
  <vector>)
set(ISP_PCH_GTEST <gtest/gtest.h>)
set(ISP_PCH_QT <QtCore> <QtGui> <QtWidgets>)

# isp_precompile_headers(<target> [GTEST] [QT] [REUSE_FROM <other>]): <target> compiles its
# sources against the standard headers, and GoogleTest's and Qt's where named. REUSE_FROM takes
# <other>'s precompiled header as it is (the two must be compiled with the same flags).
function(isp_precompile_headers target)
  if(NOT ISP_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "GTEST;QT" "REUSE_FROM" "")
  if(arg_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
    return()
  endif()
  set(headers ${ISP_PCH_STANDARD})
  if(arg_GTEST)
    list(APPEND headers ${ISP_PCH_GTEST})
  endif()
  if(arg_QT)
    list(APPEND headers ${ISP_PCH_QT})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
