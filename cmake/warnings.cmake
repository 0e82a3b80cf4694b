# -Wall -Wextra -Werror for this project's own code only. Every target made in a folder of
# this tree gets them once all folders are read (plimbo_own_warnings below, called at the
# end of the top-level CMakeLists.txt), so a new target needs nothing; code of others built
# here, GoogleTest's sources in the receiver's build, keeps its own flags.
# Clang's warnings are its own: `make fuzz` builds with them but does not stop on them.
function(plimbo_warnings target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<NOT:$<BOOL:${PLIMBO_FUZZ}>>:-Werror>
    ${plimbo_compiler_quirks})
endfunction()

# GCC 12 at -O3 warns of an overlapping memcpy inside std::string's own operator+ (GCC bug
# 105651, mended in GCC 13): the Release build keeps the warning but does not stop on it.
set(plimbo_compiler_quirks "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(plimbo_compiler_quirks $<$<CONFIG:Release>:-Wno-error=restrict>)
endif()

# Every target of `dir` and of the folders below it that lie in this tree.
function(plimbo_own_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    plimbo_warnings(${target})
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${folder} NORMALIZE ours)
    if(ours)
      plimbo_own_warnings(${folder})
    endif()
  endforeach()
endfunction()
