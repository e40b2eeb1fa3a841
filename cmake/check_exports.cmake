# Checks that a shared library exports exactly the fourteen Pd functions, and
# with -DVELMOR_EXT=ON the functions of the extended interface beside them.
# Run as: cmake -DVELMOR_LIBRARY=... -DVELMOR_NM=... [-DVELMOR_EXT=ON] -P check_exports.cmake
set(expected PdClose PdGetFonts PdGetLetters PdGetMatchedFontFile PdGetPage PdGetPageCount
    PdGetPageInfo PdGetText PdGetTextWithStartPos PdGetVer PdInit PdIsPDF PdOpen PdQuit)
if(VELMOR_EXT)
  list(APPEND expected PdGetExtVersion PdGetFontsFolder PdGetInstalledFont PdGetInstalledFontCount
       PdGetLastReason PdGetLastReasonText PdGetPageBox PdGetPageStats PdGetPdfFont PdOpenWithOptions)
endif()
execute_process(COMMAND ${VELMOR_NM} -D --defined-only ${VELMOR_LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${VELMOR_LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line ${lines})
  # "<address> <type> <name>"; absolute version-node symbols (type A) are not exports.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND found ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found: ${found}")
endif()
message(STATUS "exports: ${found}")
