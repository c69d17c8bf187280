# What renders audio never links a window system, a codec or a sound server: every target built in
# the folders below (and their subfolders) is checked at configure time, through everything it
# links, for the libraries and platform targets of views, extensions, the audio engine, MIDI and the
# generic view.
# A violation stops the configuration with the chain of links that leads to it.

include_guard(GLOBAL)

set(ORVANNE_RENDER_SIDE_FOLDERS
    base hosting wrapper platform/foundation platform/audiounit
    tests/base tests/hosting tests/wrapper tests/platform)
# Matched against each linked item's name (targets and library paths alike).
set(ORVANNE_FORBIDDEN_LINKS
    "X11" "Xtst" "xcb" "cairo" "Qt6" "Qt::" "avformat" "avcodec" "avutil" "swresample"
    "portaudio" "asound" "ALSA::"
    "orvanne_platform_view" "orvanne_platform_extension" "orvanne_platform_audioengine"
    "orvanne_platform_midi" "orvanne_platform_appkit" "orvanne_platform_coreaudiokit" "orvanne_view")

# Single render-side targets in folders that also hold view targets (an example's processor beside
# its editor): orvanne_render_side_target(target) puts one under the same check.
function(orvanne_render_side_target target)
  set_property(GLOBAL APPEND PROPERTY ORVANNE_RENDER_SIDE_TARGETS "${target}")
endfunction()

function(_orvanne_targets_in_folder dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _orvanne_targets_in_folder("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Depth-first walk over LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES; `chain` is the path so far.
function(_orvanne_check_links item chain)
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  if(item MATCHES "^\\$<" OR item STREQUAL "")
    return()
  endif()
  foreach(forbidden IN LISTS ORVANNE_FORBIDDEN_LINKS)
    string(FIND "${item}" "${forbidden}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "Link boundary: ${chain} -> ${item} (render-side targets must not link '${forbidden}')")
    endif()
  endforeach()
  if(NOT TARGET "${item}")
    return()
  endif()
  get_property(seen GLOBAL PROPERTY _ORVANNE_LINKS_SEEN)
  if("${item}" IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _ORVANNE_LINKS_SEEN "${item}")
  get_target_property(type "${item}" TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct "${item}" LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  foreach(link IN LISTS links)
    _orvanne_check_links("${link}" "${chain} -> ${item}")
  endforeach()
endfunction()

function(orvanne_check_link_boundaries)
  foreach(folder IN LISTS ORVANNE_RENDER_SIDE_FOLDERS)
    set(dir "${CMAKE_SOURCE_DIR}/${folder}")
    if(NOT EXISTS "${dir}/CMakeLists.txt")
      continue()
    endif()
    _orvanne_targets_in_folder("${dir}" targets)
    foreach(target IN LISTS targets)
      set_property(GLOBAL PROPERTY _ORVANNE_LINKS_SEEN "")
      _orvanne_check_links("${target}" "${folder}")
    endforeach()
  endforeach()
  get_property(single GLOBAL PROPERTY ORVANNE_RENDER_SIDE_TARGETS)
  foreach(target IN LISTS single)
    set_property(GLOBAL PROPERTY _ORVANNE_LINKS_SEEN "")
    _orvanne_check_links("${target}" "${target}")
  endforeach()
endfunction()
