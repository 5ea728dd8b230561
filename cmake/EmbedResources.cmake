# Builds files into the executable: a generated C++ file holds each file's bytes
# under its name relative to the resource folder.
set(PANEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(panel_embed_resources target base_dir)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cpp)
  set(inputs ${ARGN})
  string(REPLACE ";" "|" inputs_arg "${inputs}")
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${generated} -DBASE=${base_dir} "-DINPUTS=${inputs_arg}"
            -P ${PANEL_EMBED_SCRIPT}
    DEPENDS ${inputs} ${PANEL_EMBED_SCRIPT}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
