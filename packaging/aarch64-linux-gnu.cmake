# Cross build for 64-bit ARM with Debian's cross toolchain (crossbuild-essential-arm64) and
# the :arm64 multiarch development packages. Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config reads the arm64 libraries' files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Libraries and headers of the target architecture; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The multiarch libc (libc6:arm64) holds the dynamic loader, so no library prefix is needed.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
