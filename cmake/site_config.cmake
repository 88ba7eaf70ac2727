# kestrimora_site_config(<target> GATEWAY <url> ENDPOINTS <list> [EXTRA_CA <file>]
#                        [UPDATE_FEED <url> UPDATE_KEY <base64>])
# makes an object library that holds those values, with the gateway address stored
# as base64. The extra CA is for loopback builds only; production trusts the
# system's roots alone. Without an update feed the launcher never asks for updates.
function(kestrimora_site_config target)
  cmake_parse_arguments(arg "" "GATEWAY;EXTRA_CA;UPDATE_FEED;UPDATE_KEY" "ENDPOINTS" ${ARGN})
  set(SITE_EXTRA_CA "${arg_EXTRA_CA}")
  set(SITE_UPDATE_FEED "${arg_UPDATE_FEED}")
  set(SITE_UPDATE_KEY "${arg_UPDATE_KEY}")
  if(SITE_UPDATE_FEED AND NOT SITE_UPDATE_FEED MATCHES "^https://[^ \"\\\\]+$")
    message(FATAL_ERROR "the update feed must be an https:// address, not '${SITE_UPDATE_FEED}'")
  endif()
  if(SITE_UPDATE_FEED AND NOT SITE_UPDATE_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "an update feed needs its public key (KESTRIMORA_UPDATE_KEY, base64)")
  endif()
  execute_process(COMMAND printf %s "${arg_GATEWAY}" COMMAND base64 -w0
                  OUTPUT_VARIABLE SITE_GATEWAY_BASE64 COMMAND_ERROR_IS_FATAL ANY)
  set(quoted)
  foreach(endpoint ${arg_ENDPOINTS})
    list(APPEND quoted "\"${endpoint}\"")
  endforeach()
  list(JOIN quoted ", " SITE_PROBE_ENDPOINTS)
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/site_config.cpp.in ${source} @ONLY)
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE kestrimora_site)
endfunction()
