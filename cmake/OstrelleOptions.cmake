# Compiler settings shared by every target of ours: warnings as errors,
# optional sanitizers, and a fully static executable on Windows.
add_library(ostrelle_options INTERFACE)
target_compile_options(ostrelle_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
target_include_directories(ostrelle_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(OSTRELLE_SANITIZE)
  target_compile_options(ostrelle_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ostrelle_options INTERFACE -fsanitize=address,undefined)
endif()

if(OSTRELLE_BUILD_FUZZ)
  # Coverage instrumentation for libFuzzer in every library; the fuzz targets
  # themselves link the fuzzer runtime (fuzz/CMakeLists.txt).
  target_compile_options(ostrelle_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  target_compile_definitions(ostrelle_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # One .exe with no DLL beside it: the C and C++ runtimes and winpthread are linked in.
  target_link_options(ostrelle_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# ostrelle_add_library(name SOURCES ... DEPS ...): one library target per module.
function(ostrelle_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ostrelle_options ${ARG_DEPS})
endfunction()
