# find_package(ReceiverPlugin): what a plug-in of another project builds with, from an
# installed receiver-emu package.
#   add_receiver_plugin(NAME SOURCES ... [IDENTITY ...] [LIBRARIES ...] [OUTPUT_NAME ...])
#   add_receiver_plugin_test(NAME PLUGIN target DIR folder [OPTIONS ...])
#   receiver_text (also ReceiverPlugin::text): the text library and its font, built here
#     from the package's sources for the target being built (PC or receiver)
#   RECEIVER_EMU: the installed receiver-emu
#   RECEIVER_PLUGIN_MIPSEL_TOOLCHAIN: the toolchain file of the receiver build
include_guard(GLOBAL)
get_filename_component(RECEIVER_PLUGIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(RECEIVER_EMU "${RECEIVER_PLUGIN_PREFIX}/bin/receiver-emu")
set(RECEIVER_PLUGIN_MIPSEL_TOOLCHAIN "${CMAKE_CURRENT_LIST_DIR}/mipsel-linux-gnu.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ReceiverPlugin.cmake")

if(NOT TARGET receiver_plugin_headers)
  add_library(receiver_plugin_headers INTERFACE)
  target_include_directories(receiver_plugin_headers INTERFACE "${RECEIVER_PLUGIN_PREFIX}/include/receiver-plugin")

  # The text library is C++ whatever the plug-in is written in.
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT CXX IN_LIST languages)
    enable_language(CXX)
  endif()
  file(GLOB text_sources "${RECEIVER_PLUGIN_PREFIX}/share/receiver-plugin/text-library/*.cpp")
  add_library(receiver_text STATIC ${text_sources})
  target_link_libraries(receiver_text PUBLIC receiver_plugin_headers)
  target_compile_options(receiver_text PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  set_target_properties(receiver_text PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  add_library(ReceiverPlugin::text ALIAS receiver_text)
endif()
