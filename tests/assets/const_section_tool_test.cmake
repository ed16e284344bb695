# kvtool end to end: writes the const section's data from the committed
# pictures (this program's pool is 0xD428C bytes), extracts the pictures
# again and compares them with the originals.
# Run as: cmake -DKVTOOL=... -DASSETS=... -DWORK=... -P this file
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${KVTOOL} const write --assets ${ASSETS} -o ${WORK}/const.bin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvtool const write failed: ${rc}")
endif()
file(SIZE ${WORK}/const.bin size)
if(NOT size EQUAL 869004)
  message(FATAL_ERROR "const section is ${size} bytes, expected 869004 (0xD428C)")
endif()
execute_process(COMMAND ${KVTOOL} const pictures ${WORK}/const.bin ${WORK}/out RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvtool const pictures failed: ${rc}")
endif()
# The pool holds exactly the committed pictures, under their own names.
file(GLOB originals RELATIVE ${ASSETS}/logos ${ASSETS}/logos/*)
file(GLOB extracted RELATIVE ${WORK}/out/logos ${WORK}/out/logos/*)
list(SORT originals)
list(SORT extracted)
if(NOT originals STREQUAL extracted)
  message(FATAL_ERROR "the pool's pictures are not the committed ones:\n"
                      "committed: ${originals}\nextracted: ${extracted}")
endif()
foreach(name IN LISTS originals)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ASSETS}/logos/${name} ${WORK}/out/logos/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "extracted ${name} differs from the committed picture")
  endif()
endforeach()
# A file that is no const section is refused.
execute_process(COMMAND ${KVTOOL} const pictures ${ASSETS}/app.ico ${WORK}/bad RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "kvtool const pictures accepted a file that is no const section")
endif()
file(REMOVE_RECURSE ${WORK})
