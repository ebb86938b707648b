# cmake -DGENERATOR=<zf_artgen> -DDATA_DIR=<data> -DOUT_DIR=<scratch> -P art_regenerate.cmake
# Runs the art generator into a scratch folder and compares every picture it writes with
# the committed one, byte for byte; a picture missing on either side is a difference too.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${GENERATOR} ${OUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zf_artgen failed: ${status}")
endif()

file(GLOB generated RELATIVE ${OUT_DIR} ${OUT_DIR}/*.pcx)
file(GLOB committed RELATIVE ${DATA_DIR} ${DATA_DIR}/*.pcx)
list(SORT generated)
list(SORT committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "picture sets differ:\n generated: ${generated}\n committed: ${committed}")
endif()

set(differing)
foreach(name ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${name} ${DATA_DIR}/${name}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${name})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "regenerated pictures differ from data/: ${differing}\n"
                      "run zf_artgen data and commit the result if the change is intended")
endif()
list(LENGTH generated count)
message(STATUS "${count} pictures regenerate byte for byte")
