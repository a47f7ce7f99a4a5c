# Cross build for 32-bit ARM hard-float boards (ARMv7) with Debian's cross
# toolchain and the armhf multiarch libraries; tests run under qemu-user.
set(VOLETA_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VOLETA_QEMU qemu-arm)
# 64-bit file offsets and inode numbers: without them readdir and stat fail
# with EOVERFLOW on large file systems (and under qemu-user on a 64-bit host).
# time_t stays 32 bits, as libzip's interface carries it.
set(VOLETA_CROSS_DEFINES "-D_FILE_OFFSET_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
