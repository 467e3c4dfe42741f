# Cross-build for Linux on 64-bit Arm with Debian's aarch64-linux-gnu GCC; tests
# run under qemu-user, started by CTest and by the tests themselves (no binfmt
# registration is needed). The test programs are linked against the C library
# of the cross toolchain, which qemu finds under -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(OSTRELLE_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${OSTRELLE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# An absolute path: the tests start programs with execve, which does not search PATH.
find_program(OSTRELLE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(OSTRELLE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRELLE_QEMU_AARCH64} -L ${OSTRELLE_AARCH64_SYSROOT})
endif()
