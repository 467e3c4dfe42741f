# Compiler settings shared by every target of ours: warnings as errors,
# optional sanitizers (AddressSanitizer with UBSan, or ThreadSanitizer), a fully static executable on Windows, and release
# programs whose bytes depend on the sources alone.
add_library(ostrelle_options INTERFACE)
# The compiler's options are for C and C++ sources alone, not for windres,
# which compiles the version resource of the Windows program.
target_compile_options(ostrelle_options INTERFACE
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion;-Wno-sign-conversion;-Werror>")
target_include_directories(ostrelle_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# Outside debug builds no absolute path reaches an object file: __FILE__,
# assertion messages and debug information name the source tree "." and the
# build tree "build", so the program is the same in whatever folder it is built.
# The build tree is given last because it usually lies inside the source tree,
# and the last matching map is the one applied. Debug builds keep full paths,
# for a debugger to find the sources from anywhere.
target_compile_options(ostrelle_options INTERFACE
  "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")

if(OSTRELLE_SANITIZE)
  target_compile_options(ostrelle_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ostrelle_options INTERFACE -fsanitize=address,undefined)
endif()

if(OSTRELLE_SANITIZE_THREAD)
  target_compile_options(ostrelle_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ostrelle_options INTERFACE -fsanitize=thread)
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
  # The linker would put the time of linking into the PE header (and with it into
  # the header's checksum); without it, the same sources give the same .exe.
  target_link_options(ostrelle_options INTERFACE -Wl,--no-insert-timestamp)
endif()

# ostrelle_add_library(name SOURCES ... DEPS ...): one library target per module.
function(ostrelle_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ostrelle_options ${ARG_DEPS})
endfunction()
