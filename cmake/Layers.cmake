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

# vantrel_add_layer(FOLDER [CORE_ONLY] [USES FOLDER...] [PRIVATE_LIBS LIB...]
#                   [EXCLUDE FILE...])
#
# The static library vantrel_FOLDER of the FOLDER/*.cpp that are not tests
# (*_test.cpp), linked to the libraries of the folders it USES and to Qt Core
# and Gui (Core alone with CORE_ONLY). Its files may include their own
# folder's headers and those of the folders it uses, nothing else of the
# project: the link and the include check together keep every arrow
# pointing down.
function(vantrel_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "CORE_ONLY" "" "USES;PRIVATE_LIBS;EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(excluded IN LISTS LAYER_EXCLUDE)
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/${excluded}")
  endforeach()
  set(target vantrel_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  set(allowed "${folder}/")
  set(used)
  foreach(lower IN LISTS LAYER_USES)
    list(APPEND allowed "${lower}/")
    list(APPEND used vantrel_${lower})
  endforeach()
  if(LAYER_CORE_ONLY)
    target_link_libraries(${target} PUBLIC ${used} Qt6::Core)
  else()
    target_link_libraries(${target} PUBLIC ${used} Qt6::Core Qt6::Gui)
  endif()
  if(LAYER_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${LAYER_PRIVATE_LIBS})
  endif()
  vantrel_check_layer(${target} "${folder}/" ALLOW ${allowed})
endfunction()

# vantrel_add_folder_tests(TARGET LIBRARY PREFIX)
#
# The test executable TARGET of the folder's own tests (the *_test.cpp
# beside the calling CMakeLists.txt), linked to the folder's LIBRARY and to
# GoogleTest, its tests known to CTest by the names PREFIX Suite.Test.
function(vantrel_add_folder_tests target library prefix)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE ${library} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 60)
endfunction()
