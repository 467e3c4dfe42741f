# CPack settings for archives laid out like the releases: one per platform,
# holding exactly the program, README.md and the manual page. Layout inside the archive (after its
# top-level folder ostrelle-<version>-<os>-<arch>/): README.md at the root, the program in bin/,
# ostrelle.1 in share/man/man1/.
#   Windows: ostrelle-<version>-windows-x86_64.zip     (bin/ostrelle.exe)
#   Linux:   ostrelle-<version>-linux-x86_64.tar.gz    (bin/ostrelle)
#            ostrelle-<version>-linux-arm64.tar.gz     (bin/ostrelle, for aarch64)
# The published archives are made by tools/package from the same install rules,
# with GNU tar and zip: CPack's archives carry the builder's user and group, and
# its zip the builder's local time, so they differ from machine to machine. These
# settings serve a quick `cpack` by hand.
# Only the install rules of the program, README.md and the manual page exist in this tree;
# GoogleTest is added with EXCLUDE_FROM_ALL and INSTALL_GTEST=OFF, and the
# tests have no install rules, so neither reaches an archive.

if(WIN32)
  set(OSTRELLE_PACKAGE_OS windows)
  set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(OSTRELLE_PACKAGE_OS linux)
  set(CPACK_GENERATOR TGZ)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" OSTRELLE_PACKAGE_OS)
  set(CPACK_GENERATOR TGZ)
endif()

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" OSTRELLE_PACKAGE_ARCH)
if(OSTRELLE_PACKAGE_ARCH MATCHES "^(amd64|x64|x86_64)$")
  set(OSTRELLE_PACKAGE_ARCH x86_64)
elseif(OSTRELLE_PACKAGE_ARCH MATCHES "^(aarch64|arm64)$")
  set(OSTRELLE_PACKAGE_ARCH arm64)
endif()

set(CPACK_PACKAGE_NAME ostrelle)
set(CPACK_PACKAGE_VENDOR ostrelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "ostrelle-${PROJECT_VERSION}-${OSTRELLE_PACKAGE_OS}-${OSTRELLE_PACKAGE_ARCH}")
# Unpacking an archive makes one folder named like the archive instead of
# scattering files into the current one.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The release program is linked stripped (src/CMakeLists.txt); stripping it again
# here would change its bytes.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Archives hold the build's own install tree only; no source packages.
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

include(CPack)
