# Prints the release's defaults as NAME=VALUE lines, for scripts/release:
#   cmake -P cmake/print-defaults.cmake
include(${CMAKE_CURRENT_LIST_DIR}/defaults.cmake)
foreach(name VERSION PUBLISHER PUBLISHER_EMAIL GATEWAY_URL PROBE_ENDPOINTS LOOPBACK_SITE_HOSTS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}=${KESTRIMORA_DEFAULT_${name}}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "COPYRIGHT_YEAR=${KESTRIMORA_COPYRIGHT_YEAR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "INSTANCE_MUTEX=${KESTRIMORA_INSTANCE_MUTEX}")
