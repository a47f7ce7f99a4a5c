# Shared part of the ARM toolchain files: set VOLETA_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and VOLETA_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VOLETA_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VOLETA_TRIPLET}-g++)
set(CMAKE_STRIP ${VOLETA_TRIPLET}-strip CACHE FILEPATH "")
set(PKG_CONFIG_EXECUTABLE ${VOLETA_TRIPLET}-pkg-config CACHE FILEPATH "")
set(CMAKE_LIBRARY_ARCHITECTURE ${VOLETA_TRIPLET})

# Libraries, headers and package files from the target's multiarch folders;
# programs (lua5.2, luac5.2, wget, readelf) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VOLETA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/${VOLETA_TRIPLET}/cmake)

# Our programs run under qemu-user; -L only when the target's loader is not
# where the kernel would look for it.
find_program(VOLETA_QEMU_PATH ${VOLETA_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOLETA_QEMU_PATH})
if(NOT EXISTS /lib/ld-linux-aarch64.so.1 AND VOLETA_TRIPLET STREQUAL aarch64-linux-gnu)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${VOLETA_TRIPLET})
endif()
if(NOT EXISTS /lib/ld-linux-armhf.so.3 AND VOLETA_TRIPLET STREQUAL arm-linux-gnueabihf)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${VOLETA_TRIPLET})
endif()

set(VOLETA_RPI ON CACHE BOOL "Build the Raspberry Pi variants of the platform choices")
set(CMAKE_C_FLAGS_INIT "${VOLETA_CROSS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${VOLETA_CROSS_DEFINES}")
