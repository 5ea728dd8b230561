# Client code of Wayland protocols, generated at build time with wayland-scanner: a library
# `name` that holds the protocols' interface tables, and `<protocol>-client-protocol.h` for
# each XML file on its include path.
function(panel_wayland_protocols name)
  set(sources "")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name})
  foreach(xml ${ARGN})
    get_filename_component(base ${xml} NAME_WE)
    set(header ${folder}/${base}-client-protocol.h)
    set(code ${folder}/${base}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml}
      COMMENT "wayland-scanner ${base}")
    list(APPEND sources ${header} ${code})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${folder})
  target_link_libraries(${name} PUBLIC PkgConfig::WAYLAND)
endfunction()
