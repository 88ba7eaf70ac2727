# kestrimora_site_config(<target> <gateway url> <probe endpoint list> [<extra CA file>])
# makes an object library that holds those values, with the gateway address stored
# as base64. The extra CA is for loopback builds only; production trusts the
# system's roots alone.
function(kestrimora_site_config target gateway endpoints)
  set(SITE_EXTRA_CA "${ARGN}")
  execute_process(COMMAND printf %s "${gateway}" COMMAND base64 -w0
                  OUTPUT_VARIABLE SITE_GATEWAY_BASE64 COMMAND_ERROR_IS_FATAL ANY)
  set(quoted)
  foreach(endpoint ${endpoints})
    list(APPEND quoted "\"${endpoint}\"")
  endforeach()
  list(JOIN quoted ", " SITE_PROBE_ENDPOINTS)
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/site_config.cpp.in ${source} @ONLY)
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE kestrimora_site)
endfunction()
