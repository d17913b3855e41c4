# Builds whisper.cpp and ggml from VEXLO_WHISPER_SOURCE_DIR: CPU only, no
# examples, tests or server, shared libraries placed in the top of the build
# folder beside the worker.
#
# The instruction set is fixed at build time rather than taken from the build
# machine (GGML_NATIVE) so a worker built on one x86-64 machine runs on
# another: AVX2/FMA/F16C when the build machine has them (every x86-64 CPU of
# the last decade), else SSE4.2 only.

set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS ON)
set(WHISPER_BUILD_TESTS OFF)
set(WHISPER_BUILD_EXAMPLES OFF)
set(WHISPER_BUILD_SERVER OFF)
set(WHISPER_ALL_WARNINGS OFF)
set(WHISPER_CURL OFF)
set(WHISPER_SDL2 OFF)
set(GGML_ALL_WARNINGS OFF)
set(GGML_BUILD_TESTS OFF)
set(GGML_BUILD_EXAMPLES OFF)
set(GGML_NATIVE OFF)
set(GGML_BACKEND_DL OFF)
set(GGML_CCACHE OFF) # the top level already sets a compiler launcher
set(GGML_CUDA OFF)
set(GGML_VULKAN OFF)
set(GGML_METAL OFF)

set(_vexlo_has_avx2 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND EXISTS /proc/cpuinfo)
  file(STRINGS /proc/cpuinfo _vexlo_cpu_flags REGEX "^flags" LIMIT_COUNT 1)
  if(_vexlo_cpu_flags MATCHES " avx2" AND _vexlo_cpu_flags MATCHES " fma" AND _vexlo_cpu_flags MATCHES " f16c")
    set(_vexlo_has_avx2 ON)
  endif()
endif()
option(VEXLO_WHISPER_AVX2 "Build ggml with AVX2/FMA/F16C" ${_vexlo_has_avx2})
set(GGML_SSE42 ON)
set(GGML_AVX ${VEXLO_WHISPER_AVX2})
set(GGML_AVX2 ${VEXLO_WHISPER_AVX2})
set(GGML_BMI2 ${VEXLO_WHISPER_AVX2})
set(GGML_FMA ${VEXLO_WHISPER_AVX2})
set(GGML_F16C ${VEXLO_WHISPER_AVX2})

# Third-party code keeps its own warning level: our -Wall -Wextra would bury
# our own warnings under theirs. Sanitizer flags stay so an ASan build still
# sees the library's memory. The fuzzing build is the exception: its
# fuzzers feed the worker's request reader, which is ours, and never reach
# the recogniser's arithmetic, so whisper.cpp and ggml are compiled there
# without coverage or sanitizer instrumentation (the sanitizers' allocator
# still serves their memory) and without debug information (a report's
# frames in them still name their functions). Instrumented, they were most
# of that build.
get_directory_property(_vexlo_saved_options COMPILE_OPTIONS)
set(_vexlo_third_party_options ${_vexlo_saved_options})
list(REMOVE_ITEM _vexlo_third_party_options -Wall -Wextra)
if(VEXLO_FUZZ)
  list(FILTER _vexlo_third_party_options EXCLUDE REGEX "^-f(no-)?sanitize|^-g")
  list(APPEND _vexlo_third_party_options -g0)
endif()
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_vexlo_third_party_options}")
# whisper.cpp and ggml stamp their sources with the commit git finds above
# them; unpacked from npm, that is this repository's, so every commit of ours
# changed a define of every ggml unit and none came from the compiler cache.
# Git may not look above the unpacked tree: the stamp reads "unknown".
set(_vexlo_saved_ceiling "$ENV{GIT_CEILING_DIRECTORIES}")
get_filename_component(_vexlo_whisper_parent ${VEXLO_WHISPER_SOURCE_DIR} DIRECTORY)
set(ENV{GIT_CEILING_DIRECTORIES} "${_vexlo_whisper_parent}")
add_subdirectory(${VEXLO_WHISPER_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
set(ENV{GIT_CEILING_DIRECTORIES} "${_vexlo_saved_ceiling}")
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_vexlo_saved_options}")

foreach(_t whisper ggml ggml-base ggml-cpu)
  if(TARGET ${_t})
    # Matrix kernels written with intrinsics crawl unoptimised: a sanitizer
    # build runs them at -O1.
    vexlo_sanitized_optimised(${_t})
    set_target_properties(${_t} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      BUILD_RPATH "$ORIGIN"
      INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
