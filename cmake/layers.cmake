# kestrimora_layer(<name> [USES <layer>...])
# makes the static library kestrimora_<name> of src/<name>/ (its portable sources
# and this platform's, less those that KESTRIMORA_LAYER_EXCLUDE names; main_*.cpp
# are entry points and stay out). Its sources,
# and those of whoever links it, reach its headers as "<name>/..." through a
# folder of the build tree that holds one link, <name> -> src/<name>. A layer
# sees only itself and the layers it USES, so an include of any other layer's
# header fails to compile, and with it any call into that layer.
function(kestrimora_layer name)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  set(exclude "^main_")
  if(KESTRIMORA_LAYER_EXCLUDE)
    string(APPEND exclude "|${KESTRIMORA_LAYER_EXCLUDE}")
  endif()
  kestrimora_platform_sources(sources GLOB ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp EXCLUDE "${exclude}")
  add_library(kestrimora_${name} STATIC ${sources})
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  if(NOT EXISTS ${view}/${name})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${view}/${name} SYMBOLIC)
  endif()
  target_include_directories(kestrimora_${name} PUBLIC ${view})
  list(TRANSFORM arg_USES PREPEND kestrimora_)
  target_link_libraries(kestrimora_${name} PUBLIC ${arg_USES})
endfunction()
