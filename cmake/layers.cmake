# One static library per folder of src/, in the layer order of scripts/check-layers (src/README.md
# explains it). A folder's sources see only the folders that order lets them include, so an
# include against the layers fails to compile: each library has an include root of its own in the
# build folder, holding one link named after the folder to src/<folder>, and links the libraries
# of the level below it PUBLIC (a header may include what is below it), which bring their roots
# and those below. Nothing brings a higher folder's root, or a sibling feature folder's. An
# include by a "../" path gets past this and is left to scripts/check-layers.
#
# Sources are found by glob, the hosts (platform/gtk, platform/headless) excepted: they are
# built beside the programs that use them. All libraries share fennimar_common's precompiled
# header, compiled once.
#   in: FENNIMAR_PCH (the headers to precompile)   out: fennimar_<folder> per folder

file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/check-layers fennimar_order REGEX "^order=")
string(REGEX REPLACE "^order=\"(.*)\"$" "\\1" fennimar_order "${fennimar_order}")
if(NOT fennimar_order MATCHES "^[a-z_, ]+$")
  message(FATAL_ERROR "no layer order found in scripts/check-layers")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/check-layers)

string(REPLACE " " ";" fennimar_levels "${fennimar_order}")
set(fennimar_below "")
foreach(level IN LISTS fennimar_levels)
  string(REPLACE "," ";" folders "${level}")
  set(fennimar_level_libs "")
  foreach(folder IN LISTS folders)
    set(lib fennimar_${folder})
    set(root ${CMAKE_BINARY_DIR}/layers/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/src/platform/(gtk|headless)/")
    if(sources)
      add_library(${lib} STATIC ${sources})
      target_include_directories(${lib} PUBLIC ${root})
      target_link_libraries(${lib} PUBLIC ${fennimar_below})
      if(NOT fennimar_pch_owner)
        set(fennimar_pch_owner ${lib})
        target_precompile_headers(${lib} PRIVATE ${FENNIMAR_PCH})
      else()
        target_precompile_headers(${lib} REUSE_FROM ${fennimar_pch_owner})
      endif()
    else()
      add_library(${lib} INTERFACE)  # headers only
      target_include_directories(${lib} INTERFACE ${root})
      target_link_libraries(${lib} INTERFACE ${fennimar_below})
    endif()
    list(APPEND fennimar_level_libs ${lib})
  endforeach()
  set(fennimar_below ${fennimar_level_libs})
endforeach()
