# `make install` (cmake --install, with DESTDIR and CMAKE_INSTALL_PREFIX) and the Debian
# package (cpack -G DEB): receiver-emu with its web page and default disk, and the kit for
# plug-in developers (headers, the text library's sources and font, the CMake package, the
# guide and the example). The PC build alone installs: the package is for a PC.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(receiver_share ${CMAKE_INSTALL_DATADIR}/receiver-emu)
set(kit_share ${CMAKE_INSTALL_DATADIR}/receiver-plugin)
set(kit_headers ${CMAKE_INSTALL_INCLUDEDIR}/receiver-plugin)
set(kit_cmake ${CMAKE_INSTALL_LIBDIR}/cmake/ReceiverPlugin)
set(kit_doc ${CMAKE_INSTALL_DATADIR}/doc/receiver-emu)

# png2gd makes the image records TAP_Osd_PutGd draws, from PNG files.
install(TARGETS receiver-emu png2gd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/emulator/frontends/web/page/ DESTINATION ${receiver_share}/page)
# The default disk, as the build fills it (the game's sounds, the firmware description file).
install(DIRECTORY ${PLIMBO_DISK_DIR}/ DESTINATION ${receiver_share}/disk)

install(FILES receiver/tap.h receiver/tap_identity.h DESTINATION ${kit_headers}/receiver)
install(FILES text/font.h DESTINATION ${kit_headers}/text)
install(FILES firmware/fis.h DESTINATION ${kit_headers}/firmware)
get_target_property(text_sources plimbo_text SOURCES)
get_target_property(firmware_sources plimbo_firmware SOURCES)
list(TRANSFORM firmware_sources PREPEND ${CMAKE_SOURCE_DIR}/firmware/)
foreach(source IN LISTS text_sources)
  if(IS_ABSOLUTE ${source})
    list(APPEND text_files ${source})  # the generated font
  else()
    list(APPEND text_files ${CMAKE_SOURCE_DIR}/text/${source})
  endif()
endforeach()
install(FILES ${text_files} ${firmware_sources} DESTINATION ${kit_share}/text-library)

write_basic_package_version_file(${CMAKE_BINARY_DIR}/ReceiverPluginConfigVersion.cmake
  VERSION 1.0 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES cmake/ReceiverPluginConfig.cmake cmake/ReceiverPlugin.cmake cmake/mipsel-linux-gnu.cmake
              ${CMAKE_BINARY_DIR}/ReceiverPluginConfigVersion.cmake
        DESTINATION ${kit_cmake})

install(FILES docs/writing-plug-ins.md docs/test-difference.png DESTINATION ${kit_doc}/docs)
install(DIRECTORY examples/hello DESTINATION ${kit_doc}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME receiver-emu)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Plimbo Team <plimbo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC receiver for TV-receiver plug-ins, and a kit to write them")
set(CPACK_PACKAGE_DESCRIPTION
  "receiver-emu loads and runs plug-ins of a digital TV receiver on a PC, headless or in a web page, and checks and tests them. With it come the headers, the text library, a CMake package (find_package(ReceiverPlugin)) and a guide for writing plug-ins.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake, gcc, g++, gcc-mipsel-linux-gnu, g++-mipsel-linux-gnu, qemu-user")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
