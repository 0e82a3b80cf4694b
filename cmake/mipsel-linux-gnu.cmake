# The receiver: 32-bit little-endian MIPS (o32), Linux, Debian's cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs built here run under user-mode qemu (binfmt is not mounted).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L /usr/mipsel-linux-gnu)
# Installed with the ReceiverPlugin package, this file leads find_package to the package
# beside it: the receiver's root above holds no CMake packages of the PC.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/ReceiverPluginConfigVersion.cmake)
  set(ReceiverPlugin_DIR ${CMAKE_CURRENT_LIST_DIR})
endif()
