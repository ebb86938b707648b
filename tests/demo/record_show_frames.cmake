# cmake -DZFDEMO=<zfdemo> -DSCRATCH=<folder> -DOUT=<show_frames.tsv> -P record_show_frames.cmake
# Re-records the pinned frames: runs the whole show headless in fast mode with no card,
# and keeps its frames.tsv (frame number, virtual ms, mode, CRC-32) as OUT. Run it only
# when a change to what the scenes draw is meant; the diff of OUT shows which frames moved.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZF_KEYS ZF_CARD=none ZF_CLOCK=fast ZF_VIDEO=none
                        ZF_AUDIO=none ZF_FRAMES=${SCRATCH} ${ZFDEMO}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zfdemo failed: ${status}")
endif()
file(COPY_FILE ${SCRATCH}/frames.tsv ${OUT})
file(REMOVE_RECURSE ${SCRATCH})
file(STRINGS ${OUT} frames)
list(LENGTH frames count)
message(STATUS "${count} frames recorded in ${OUT}")
