# Plays a demo script in a scratch folder and says whether the game was won: TAP_Main
# started the game, the win sound was heard and the failure sound was not. Every shot the
# script takes must have been written; with SHOTS_TO they are copied there; with BASELINES
# and SHOTCMP each is compared pixel for pixel with its baseline, and a difference picture
# is written beside the shot for each that differs.
# -D RECEIVER (with its emulator prefix, ;-separated), PLUGIN, SCRIPT, WORK
#    [, SHOTS_TO] [, BASELINES, SHOTCMP]
#    [, OPTIONS: further options of the run, ;-separated, as "--system-id;22020;--remote;2"].
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The demo checks screens, not the watchdog: a loaded machine may slow one event of a
# sanitized or emulated build past the runner's default hang limit.
execute_process(COMMAND ${RECEIVER} run ${PLUGIN} --virtual-clock --hang-limit 60 --script ${SCRIPT} ${OPTIONS}
                WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE events ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "receiver-emu failed (${status}): ${errors}")
endif()
get_filename_component(script_name ${SCRIPT} NAME)
if(script_name STREQUAL "script")  # a test case's script is named by its folder
  get_filename_component(case_folder ${SCRIPT} DIRECTORY)
  get_filename_component(script_name ${case_folder} NAME)
endif()

# The game's verdict, from its event lines.
string(FIND "${events}" "\"event\":\"started\",\"result\":1}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The demo (${script_name}) did not start its game: TAP_Main did not return 1")
endif()
string(REGEX MATCH "{\"tick\":([0-9]+),\"event\":\"sound\",\"file\":\"fail.wav\"" lost "${events}")
if(lost)
  message(FATAL_ERROR "The demo (${script_name}) lost its game: the failure sound at tick ${CMAKE_MATCH_1}")
endif()
string(REGEX MATCH "{\"tick\":([0-9]+),\"event\":\"sound\",\"file\":\"win.wav\"" won "${events}")
if(NOT won)
  message(FATAL_ERROR "The demo (${script_name}) did not win its game: no win sound before the script ended")
endif()
set(verdict "The demo (${script_name}) won its game: the win sound at tick ${CMAKE_MATCH_1}")

file(STRINGS ${SCRIPT} shot_lines REGEX "^shot ")
foreach(line IN LISTS shot_lines)
  string(REGEX REPLACE "^shot +" "" shot "${line}")
  get_filename_component(name ${shot} NAME_WE)
  get_filename_component(folder ${WORK}/${shot} DIRECTORY)
  if(NOT EXISTS ${WORK}/${shot})
    message(FATAL_ERROR "no screenshot ${shot}")
  endif()
  if(SHOTS_TO)
    file(COPY ${WORK}/${shot} DESTINATION ${SHOTS_TO})
  endif()
  if(BASELINES)
    execute_process(COMMAND ${SHOTCMP} ${BASELINES}/${name}.png ${WORK}/${shot} ${folder}/${name}-difference.png
                    OUTPUT_VARIABLE compared ERROR_VARIABLE compared RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      string(APPEND mismatches "${compared}")
    endif()
  endif()
endforeach()
if(mismatches)
  message(FATAL_ERROR "the demo's screens differ from their baselines (make docs takes the new ones):\n${mismatches}")
endif()
message("${verdict}.")
