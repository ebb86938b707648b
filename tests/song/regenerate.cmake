# Runs the song composer into a fresh folder and fails on any byte that differs from
# the committed song files.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zf_songgen failed: ${result}")
endif()
foreach(name song.zfs song.xm)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "data/${name} differs from what zf_songgen writes; regenerate it")
  endif()
endforeach()
