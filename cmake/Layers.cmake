# vantrel_check_layer(TARGET SOURCES_PREFIX ALLOW HEADER_PREFIX...)
#
# Fails the build of TARGET when one of the files SOURCES_PREFIX* (relative to
# the source tree) includes a header of this project that starts with none of
# the HEADER_PREFIXes: a lower layer must not reach into the ones built on it.
# System and Qt headers (#include <...>) are not checked.
function(vantrel_check_layer target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 LAYER "" "" "ALLOW")
  file(GLOB files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${prefix}*.h" "${PROJECT_SOURCE_DIR}/${prefix}*.cpp")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/layers")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/layers/${target}.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" "-DALLOW=${LAYER_ALLOW}" "-DROOT=${PROJECT_SOURCE_DIR}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_layer DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layer)
endfunction()
