# The distribution's hardening flags for the folder that includes this file and those below
# it: src/ and res/, so the programs the packages carry and the libraries the tests link are
# built with them, while the test and benchmark code itself is not (it needs none, and keeps
# its compiler cache). They are fortified libc calls, the stack protector, position-
# independent executables, full RELRO and immediate binding, as `dpkg-buildflags` gives them
# for the target architecture (optimisation and debug information stay the build type's).
# Not with the sanitizers, which bring checks of their own, nor where dpkg-buildflags is
# missing.
option(PANEL_HARDENING "Build with dpkg-buildflags' hardening flags" ON)
if(NOT PANEL_HARDENING OR PANEL_SANITIZE)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without the hardening flags")
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

set(panel_host_arch)
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE panel_host_arch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(panel_host_arch DEB_HOST_ARCH=${panel_host_arch})
endif()

# The flags dpkg-buildflags gives for `kind` (CPPFLAGS, CXXFLAGS, LDFLAGS), as a list.
function(panel_hardening_flags kind result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${panel_host_arch}
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
      "DEB_${kind}_MAINT_STRIP=-g -O2"
      ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

panel_hardening_flags(CPPFLAGS panel_cppflags)
panel_hardening_flags(CXXFLAGS panel_cxxflags)
panel_hardening_flags(LDFLAGS panel_ldflags)
add_compile_options(${panel_cppflags} ${panel_cxxflags})
add_link_options(${panel_ldflags})
