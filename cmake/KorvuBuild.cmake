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

# Batched compilation: each source file alone spends most of its time on the same engine and
# standard headers, so the C++ sources of a target are compiled eight to a translation unit. A
# generated file per batch includes them in their listed order. File-local names (static functions,
# anonymous namespaces) are therefore unique within their target. Generated sources and the files
# named by korvu_compile_alone() stay units of their own.
option(KORVU_BATCH_BUILD "Compile the C++ sources of each library and test executable in batches of eight" ON)
set(KORVU_BATCH_SIZE 8)

function(korvu_compile_alone)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    set_property(GLOBAL APPEND PROPERTY KORVU_COMPILE_ALONE ${path})
  endforeach()
endfunction()

# Writes the batch file only when its text changes, so that a new configure recompiles nothing.
function(korvu_write_batch file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

function(korvu_compile_in_batches target)
  if(NOT KORVU_BATCH_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  get_target_property(binaryDir ${target} BINARY_DIR)
  get_property(alone GLOBAL PROPERTY KORVU_COMPILE_ALONE)
  set(kept)
  set(members)
  set(batchCount 0)
  list(APPEND sources "") # an empty entry ends the last batch
  foreach(source IN LISTS sources)
    set(batched FALSE)
    if(NOT source STREQUAL "" AND NOT source MATCHES "\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} generated)
      if(path MATCHES "\\.cpp$" AND NOT generated AND NOT path IN_LIST alone)
        list(APPEND members ${path})
        set(batched TRUE)
      endif()
    endif()
    list(LENGTH members size)
    if(size EQUAL KORVU_BATCH_SIZE OR (source STREQUAL "" AND size GREATER 0))
      if(size EQUAL 1)
        list(APPEND kept ${members})
      else()
        set(text "")
        foreach(member IN LISTS members)
          string(APPEND text "#include \"${member}\"\n")
        endforeach()
        set(file ${binaryDir}/Batches/${target}/batch_${batchCount}.cpp)
        korvu_write_batch(${file} "${text}")
        list(APPEND kept ${file})
        math(EXPR batchCount "${batchCount} + 1")
      endif()
      set(members)
    endif()
    if(NOT batched AND NOT source STREQUAL "")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  # A type of one file that holds a type of that file's anonymous namespace is no longer in the
  # unit's main file once batched; the warning about it says nothing here.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endfunction()

# The libraries defined in a directory and its subdirectories.
function(korvu_collect_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    korvu_collect_libraries(${subdirectory} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(korvu_compile_libraries_in_batches)
  foreach(target IN LISTS ARGN)
    korvu_compile_in_batches(${target})
  endforeach()
endfunction()
