# Run with cmake -DBUNDLE=<path>.appex -P InstallExtension.cmake: copies the extension bundle into
# the user install folder, $HOME/.auv3 (the folder the extension runtime searches after the
# host's own and AUV3_EXTENSION_PATH's), replacing an earlier copy of the same name.
if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "install_extension: no extension bundle at '${BUNDLE}'")
endif()
if("$ENV{HOME}" STREQUAL "")
  message(FATAL_ERROR "install_extension: HOME is not set, so there is no user install folder")
endif()
set(folder "$ENV{HOME}/.auv3")
get_filename_component(name "${BUNDLE}" NAME)
file(REMOVE_RECURSE "${folder}/${name}")
file(MAKE_DIRECTORY "${folder}")
file(COPY "${BUNDLE}" DESTINATION "${folder}")
message(STATUS "Installed ${name} into ${folder}")
