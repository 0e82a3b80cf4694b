# Runs the demo script in a scratch folder and checks that the game was won and the
# four screenshots were written; with SHOTS_TO, copies them there (the rebaseline); with
# BASELINES and SHOTCMP, compares each pixel for pixel with its baseline, writing a
# difference picture beside the shot for each that differs.
# -D RECEIVER (with its emulator prefix, ;-separated), PLUGIN, SCRIPT, WORK
#    [, SHOTS_TO] [, BASELINES, SHOTCMP]
#    [, OPTIONS: further options of the run, ;-separated, as "--system-id;22020;--remote;2"]
#    [, VIDEO_TO: also record the run as an animated WebP, 360x288 at 20 frames a second,
#       and copy it to this file].
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(VIDEO_TO)
  list(APPEND OPTIONS --video ${WORK}/demo.webp --video-size 360x288 --video-fps 20)
endif()
# The demo checks screens, not the watchdog: a loaded machine may slow one event of a
# sanitized or emulated build past the runner's default hang limit.
execute_process(COMMAND ${RECEIVER} run ${PLUGIN} --virtual-clock --hang-limit 60 --script ${SCRIPT} ${OPTIONS}
                WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE events ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "receiver-emu failed (${status}): ${errors}")
endif()
foreach(wanted IN ITEMS "\"event\":\"started\",\"result\":1" "\"file\":\"win.wav\"")
  string(FIND "${events}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no ${wanted} among the events:\n${events}")
  endif()
endforeach()
string(FIND "${events}" "\"file\":\"fail.wav\"" failed)
if(NOT failed EQUAL -1)
  message(FATAL_ERROR "the demo lost its game")
endif()
foreach(shot IN ITEMS idle-board lit-button score won)
  if(NOT EXISTS ${WORK}/build/demo/${shot}.png)
    message(FATAL_ERROR "no screenshot ${shot}.png")
  endif()
  if(SHOTS_TO)
    file(COPY ${WORK}/build/demo/${shot}.png DESTINATION ${SHOTS_TO})
  endif()
  if(BASELINES)
    execute_process(COMMAND ${SHOTCMP} ${BASELINES}/${shot}.png ${WORK}/build/demo/${shot}.png
                            ${WORK}/build/demo/${shot}-difference.png
                    OUTPUT_VARIABLE compared ERROR_VARIABLE compared RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      string(APPEND mismatches "${compared}")
    endif()
  endif()
endforeach()
if(VIDEO_TO)
  file(COPY_FILE ${WORK}/demo.webp ${VIDEO_TO})
endif()
if(mismatches)
  message(FATAL_ERROR "the demo's screens differ from their baselines (make docs takes the new ones):\n${mismatches}")
endif()
