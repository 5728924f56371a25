# Files under resources/ become byte arrays in the program, reachable through
# core/resources.hpp (resource_bytes("logo.png")). No outside tool is needed:
# CMake itself writes the arrays.
function(reelvane_embed_files target)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
  set(_out ${CMAKE_BINARY_DIR}/generated/resources_data.cpp)
  set(_script ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${_out} -DROOT=${CMAKE_SOURCE_DIR}/resources -P ${_script}
    DEPENDS ${_files} ${_script}
    COMMENT "Embedding resources")
  target_sources(${target} PRIVATE ${_out})
endfunction()
