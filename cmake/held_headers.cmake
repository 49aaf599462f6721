# A system library's headers for one folder of src/ only: curl for net/, SQLite for db/. Their
# headers sit in the compiler's own search path, which no target's include directories can take
# away, so everything else finds a stand-in first: a header of the same name in an include root
# that fennimar_common hands on to every target, which stops the compile with an error naming
# the folder. The owning folder's library, and test code that asks by fennimar_grant_headers,
# see a root of links to the real headers, searched before the stand-ins.
#   fennimar_hold_headers(<name> <folder> <directory> <glob>...)   globs relative to <directory>
#   fennimar_grant_headers(<target> <name>)                         test code only
# A folder's library lists what it holds in its property FENNIMAR_HELD_HEADERS.

set(fennimar_held_root ${CMAKE_BINARY_DIR}/layers/held)
file(MAKE_DIRECTORY ${fennimar_held_root})
target_include_directories(fennimar_common SYSTEM PUBLIC ${fennimar_held_root})

function(fennimar_hold_headers name folder dir)
  set(globs "")
  foreach(glob ${ARGN})
    list(APPEND globs ${dir}/${glob})
  endforeach()
  file(GLOB headers RELATIVE ${dir} ${globs})
  if(NOT headers)
    message(FATAL_ERROR "no headers of ${name} found as ${ARGN} in ${dir}")
  endif()
  set(granted ${CMAKE_BINARY_DIR}/layers/granted/${name})
  foreach(header ${headers})
    get_filename_component(sub ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${granted}/${sub} ${fennimar_held_root}/${sub})
    file(CREATE_LINK ${dir}/${header} ${granted}/${header} SYMBOLIC)
    file(CONFIGURE OUTPUT ${fennimar_held_root}/${header}
         CONTENT "#error \"<${header}> is for src/${folder}/ only (cmake/held_headers.cmake)\"\n")
  endforeach()
  set_property(GLOBAL PROPERTY fennimar_granted_${name} ${granted})
  target_include_directories(fennimar_${folder} SYSTEM BEFORE PRIVATE ${granted})
  set_property(TARGET fennimar_${folder} APPEND PROPERTY FENNIMAR_HELD_HEADERS ${name})
endfunction()

function(fennimar_grant_headers target name)
  get_property(granted GLOBAL PROPERTY fennimar_granted_${name})
  if(NOT granted)
    message(FATAL_ERROR "fennimar_grant_headers: no held headers named ${name}")
  endif()
  target_include_directories(${target} SYSTEM BEFORE PRIVATE ${granted})
endfunction()
