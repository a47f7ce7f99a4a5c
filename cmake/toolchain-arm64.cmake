# Cross build for 64-bit ARM boards (aarch64) with Debian's cross toolchain
# and the arm64 multiarch libraries; tests run under qemu-user.
set(VOLETA_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VOLETA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
