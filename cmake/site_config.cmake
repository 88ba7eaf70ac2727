# kestrimora_site_config(<target> GATEWAY <url> ENDPOINTS <list> [MIRRORS <list>] [EXTRA_CA <file>]
#                        [UPDATE_FEED <url> UPDATE_KEY <base64>] [LOOPBACK_HOSTS <list>]
#                        [LIST_RESOLVERS <list> LIST_NAME <name>])
# makes an object library that holds those values, with the gateway address and
# its mirrors stored as base64. The extra CA is for loopback builds only; production trusts the
# system's roots alone. Without an update feed the launcher never asks for updates.
# The loopback hosts are the site hosts of a test world, which may resolve to
# loopback there; a release names none. The list resolvers are asked for the
# TXT record LIST_NAME, signed with UPDATE_KEY.
# kestrimora_quoted(<out> <pattern> <refusal> <item>...): the items as C string
# literals joined by ", ", each one held to the pattern (when there is one).
function(kestrimora_quoted out pattern refusal)
  set(quoted)
  foreach(item ${ARGN})
    if(pattern AND NOT item MATCHES "${pattern}")
      message(FATAL_ERROR "${refusal}, not '${item}'")
    endif()
    list(APPEND quoted "\"${item}\"")
  endforeach()
  list(JOIN quoted ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

function(kestrimora_site_config target)
  cmake_parse_arguments(arg "" "GATEWAY;EXTRA_CA;UPDATE_FEED;UPDATE_KEY;LIST_NAME"
                        "ENDPOINTS;MIRRORS;LOOPBACK_HOSTS;LIST_RESOLVERS" ${ARGN})
  set(SITE_EXTRA_CA "${arg_EXTRA_CA}")
  set(SITE_UPDATE_FEED "${arg_UPDATE_FEED}")
  set(SITE_UPDATE_KEY "${arg_UPDATE_KEY}")
  if(SITE_UPDATE_FEED AND NOT SITE_UPDATE_FEED MATCHES "^https://[^ \"\\\\]+$")
    message(FATAL_ERROR "the update feed must be an https:// address, not '${SITE_UPDATE_FEED}'")
  endif()
  if(SITE_UPDATE_FEED AND NOT SITE_UPDATE_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "an update feed needs its public key (KESTRIMORA_UPDATE_KEY, base64)")
  endif()
  set(SITE_LIST_NAME "${arg_LIST_NAME}")
  kestrimora_quoted(SITE_LIST_RESOLVERS "^https://[^ \"\\\\?#]+$" "a list resolver is an https:// address without query"
                    ${arg_LIST_RESOLVERS})
  if(arg_LIST_RESOLVERS AND NOT SITE_LIST_NAME MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "list resolvers need the list record's DNS name (KESTRIMORA_LIST_NAME), not '${SITE_LIST_NAME}'")
  endif()
  if(arg_LIST_RESOLVERS AND NOT SITE_UPDATE_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "list resolvers need the key that signs the list (KESTRIMORA_UPDATE_KEY, base64)")
  endif()
  execute_process(COMMAND printf %s "${arg_GATEWAY}" COMMAND base64 -w0
                  OUTPUT_VARIABLE SITE_GATEWAY_BASE64 COMMAND_ERROR_IS_FATAL ANY)
  set(mirrors)
  foreach(mirror ${arg_MIRRORS})
    execute_process(COMMAND printf %s "${mirror}" COMMAND base64 -w0
                    OUTPUT_VARIABLE mirror_base64 COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND mirrors "\"${mirror_base64}\"")
  endforeach()
  list(JOIN mirrors ", " SITE_GATEWAY_MIRRORS_BASE64)
  kestrimora_quoted(SITE_PROBE_ENDPOINTS "" "" ${arg_ENDPOINTS})
  kestrimora_quoted(SITE_LOOPBACK_HOSTS "^[A-Za-z0-9.-]+$" "a loopback site host is a host name" ${arg_LOOPBACK_HOSTS})
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/site_config.cpp.in ${source} @ONLY)
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE kestrimora_site)
endfunction()
