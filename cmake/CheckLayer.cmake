# Run by vantrel_check_layer (Layers.cmake): cmake -DFILES=a;b -DALLOW=p;q
# -DROOT=dir -P CheckLayer.cmake
#
# A folder's own tests (*_test.cpp) may also include the helpers the tests
# share (tests/support/), which no library of the tool may.
foreach(file IN LISTS FILES)
  set(prefixes ${ALLOW})
  if(file MATCHES "_test\\.cpp$")
    list(APPEND prefixes "tests/support/")
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    set(allowed FALSE)
    foreach(prefix IN LISTS prefixes)
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      message(FATAL_ERROR "${shown} includes ${header}, which lies in a layer above it (allowed: ${prefixes})")
    endif()
  endforeach()
endforeach()
