# What `make play` builds: everything the play target needs, by Ninja's account, holds
# the web front end and the game, and none of the suites, benchmarks or fuzzers.
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs play
                OUTPUT_VARIABLE inputs RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ninja -t inputs play failed")
endif()
foreach(needed emulator/frontends/web/serve.cpp game/controller.cpp)
  string(FIND "${inputs}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "play does not build ${needed}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]*(/tests/|/bench/|/fuzz/|googletest|gtest|benchmark)[^\n]*" extra "${inputs}")
if(extra)
  list(JOIN extra "\n  " shown)
  message(FATAL_ERROR "play builds what playing does not need:\n  ${shown}")
endif()
