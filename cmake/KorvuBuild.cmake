# Compiler settings shared by every target of the project.
option(KORVU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KORVU_BUILD_TESTS "Build the test executables" ON)
option(KORVU_BUILD_BENCHMARKS "Build the benchmarks" ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches files compiled with a precompiled header only when it may ignore the time macros
  # and the defines inside the header (the header's own content is still hashed).
  set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

find_path(SPARSEHASH_INCLUDE_DIR google/dense_hash_map REQUIRED)

# Results are fixed to float rounding: no contraction into fused multiply-adds, no fast-math.
# Frame pointers and exported symbols serve the crash handler's stack walk.
# Source paths in log entries are relative to the source tree ("Runtime/BaseClasses/BaseObject.cpp").
add_compile_options(
  -Wall -Wextra -Wno-unused-parameter
  -ffp-contract=off -fno-fast-math -fno-omit-frame-pointer
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
add_link_options(-rdynamic)

# Builds that are run but never stepped through (CI) may keep only functions and line tables: stack
# traces and sanitizer reports still show file and line, and the optimised build compiles about a
# quarter faster.
set(KORVU_DEBUG_INFO full CACHE STRING "Debug information in Debug and RelWithDebInfo builds: full or lines")
set_property(CACHE KORVU_DEBUG_INFO PROPERTY STRINGS full lines)
if(KORVU_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
elseif(NOT KORVU_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "KORVU_DEBUG_INFO is full or lines, not '${KORVU_DEBUG_INFO}'")
endif()

# The executables link the engine's static libraries with their debug information: lld links them
# in about a third of the default linker's time, gold in about half.
include(CheckLinkerFlag)
foreach(linker lld gold)
  check_linker_flag(CXX -fuse-ld=${linker} KORVU_HAVE_LINKER_${linker})
  if(KORVU_HAVE_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

if(KORVU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The engine's static libraries are compiled eight source files to a translation unit: each file
# alone spends most of its time on the same engine and standard headers. File-local names (static
# functions, anonymous namespaces) are therefore unique within their library. A file that cannot
# share its unit sets SKIP_UNITY_BUILD_INCLUSION.
option(KORVU_UNITY_BUILD "Compile the engine libraries in batches of source files" ON)
function(korvu_unity_libraries dir)
  if(NOT KORVU_UNITY_BUILD)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    korvu_unity_libraries(${subdirectory})
  endforeach()
endfunction()
