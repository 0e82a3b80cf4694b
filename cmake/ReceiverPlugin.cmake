# add_receiver_plugin(NAME SOURCES source... [IDENTITY source...] [LIBRARIES library...]
#                     [OUTPUT_NAME name])
#
# Builds a receiver plug-in, NAME.tap (or OUTPUT_NAME.tap), from C or C++ sources:
# position-independent, without exceptions, RTTI or thread-safe statics in C++, linked
# without the C library and the C++ runtime (-nostdlib, then -lgcc for the compiler's own
# helpers), so that every call into the receiver stays an unversioned undefined symbol
# the receiver binds at load. IDENTITY names the sources that hold the identity block
# (receiver/tap_identity.h); they are compiled with -fno-toplevel-reorder, which keeps the
# records in the order they are defined. LIBRARIES are linked as well (receiver_text, the
# text library and its font, for one).
#
# In a cross build for the receiver (cmake/mipsel-linux-gnu.cmake) the file is stripped of
# its debug sections after the link, and NAME.debug.tap beside it keeps them: the first
# goes onto the receiver, the second into a debugger.
include_guard(GLOBAL)

function(add_receiver_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_NAME" "SOURCES;IDENTITY;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_receiver_plugin(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES AND NOT ARG_IDENTITY)
    message(FATAL_ERROR "add_receiver_plugin(${name}): no SOURCES")
  endif()
  set(output ${name})
  if(ARG_OUTPUT_NAME)
    set(output ${ARG_OUTPUT_NAME})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES} ${ARG_IDENTITY})
  if(ARG_IDENTITY)
    # The fuzz build's clang does not keep the order, and the receiver does not need it.
    set_source_files_properties(${ARG_IDENTITY} TARGET_DIRECTORY ${name} PROPERTIES COMPILE_OPTIONS
      "$<$<COMPILE_LANG_AND_ID:C,GNU>:-fno-toplevel-reorder>;$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-toplevel-reorder>")
  endif()
  target_compile_options(${name} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>")
  target_link_options(${name} PRIVATE -nostdlib)
  target_link_libraries(${name} PRIVATE receiver_plugin_headers ${ARG_LIBRARIES} -lgcc)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${output} SUFFIX .tap
    POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_CROSSCOMPILING)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${output}.debug.tap
      COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${name}>
      COMMENT "${output}.tap without debug sections, ${output}.debug.tap with them"
      VERBATIM)
  endif()
endfunction()

# add_receiver_plugin_test(NAME PLUGIN target DIR folder [OPTIONS option...])
#
# A CTest entry that runs `receiver-emu test` on the plug-in: every folder in DIR is a case
# (its script, its expected events, its screenshots), OPTIONS are options of `receiver-emu
# run` for every case. The receiver is the tree's own receiver-emu where there is one
# (behind the cross build's emulator), otherwise the installed package's; a cross build
# outside the tree has no receiver for its plug-in, and gets no test.
function(add_receiver_plugin_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PLUGIN;DIR" "OPTIONS")
  if(NOT ARG_PLUGIN OR NOT ARG_DIR)
    message(FATAL_ERROR "add_receiver_plugin_test(${name}): PLUGIN and DIR are needed")
  endif()
  if(TARGET receiver-emu)
    set(receiver ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:receiver-emu>)
  elseif(RECEIVER_EMU AND NOT CMAKE_CROSSCOMPILING)
    set(receiver ${RECEIVER_EMU})
  else()
    message(STATUS "${name}: no receiver-emu runs plug-ins of this target; the test is left out")
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${receiver} test $<TARGET_FILE:${ARG_PLUGIN}> ${ARG_DIR}
                   --work ${CMAKE_CURRENT_BINARY_DIR}/${name} ${ARG_OPTIONS})
endfunction()
