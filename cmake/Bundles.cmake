# Bundle folders as the platform layer reads them:
#
#   <bundle>/Contents/Info.plist                         XML property list
#   <bundle>/Contents/x86_64-linux/<CFBundleExecutable>  the executable (copied on every rebuild)
#   <bundle>/Contents/PlugIns/                           built-in plug-ins
#
# orvanne_plugin_bundle(TARGET <module target> BUNDLE <abs path>/plugin.mox3 [IDENTIFIER <id>])
#   A plug-in bundle around a MODULE library target.
#
# orvanne_container_bundle(BUNDLE <abs path>.app PLUGIN <module target> [IN_MAIN] [IN_APPEX]
#                          [EXECUTABLE <executable target>] [SUPPORTED_NUM_CHANNELS <digits>]
#                          [IDENTIFIER <id>])
#   A container bundle carrying the plug-in in Contents/PlugIns/plugin.mox3 (IN_MAIN) and/or in
#   Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (IN_APPEX), the two places the
#   wrapper searches, in that order. EXECUTABLE becomes the bundle's executable, so that the
#   program, run from inside the bundle, has it as its main bundle. SUPPORTED_NUM_CHANNELS is the
#   wrapper's channel capabilities: pairs of digits (input, output), e.g. 22 or 02.
#
# orvanne_extension_bundle(BUNDLE <abs path>.appex TARGET <module target> PRINCIPAL_CLASS <class>
#                          TYPE <code> SUBTYPE <code> MANUFACTURER <code> NAME <text>
#                          VERSION <number> [PLUGIN <module target>]
#                          [SUPPORTED_NUM_CHANNELS <digits>] [EXTENSION_POINT <id>]
#                          [IDENTIFIER <id>])
#   An audio-unit extension bundle around a MODULE library target: its Info.plist names the
#   module (CFBundleExecutable), the principal class of the module's class table and one
#   "AudioComponents" entry (NSExtension -> NSExtensionAttributes -> AudioComponents: type,
#   subtype and manufacturer are four-character codes, version a whole number), with
#   "SupportedNumChannels" at the top level; PLUGIN becomes Contents/PlugIns/plugin.mox3.
#   EXTENSION_POINT defaults to com.apple.AudioUnit-UI.
#
# orvanne_info_plist(<path> <json>)
#   Writes <path> as an XML property list from a JSON object: objects become dictionaries, arrays
#   arrays, strings strings, whole numbers integers, other numbers reals, true and false booleans.
#   Every Info.plist here is written with it.
#
# Each bundle has a custom target in ALL that depends on the targets it copies; its name is
# returned in <var> when OUT_TARGET <var> is given.

include_guard(GLOBAL)

# Escapes text for an XML property list.
function(_orvanne_plist_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Escapes text for a JSON string (the part between the quotes).
function(_orvanne_json_escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets, in the JSON text held by <var>, the member at the path of the arguments after <var> to a
# string: the last argument. Missing objects on the path must exist already.
function(_orvanne_json_set_string var)
  # By position, so that an empty value (or one with a semicolon) arrives whole.
  math(EXPR last "${ARGC} - 1")
  math(EXPR before "${last} - 1")
  set(path "")
  foreach(i RANGE 1 ${before})
    list(APPEND path "${ARGV${i}}")
  endforeach()
  _orvanne_json_escape("${ARGV${last}}" value)
  string(JSON json SET "${${var}}" ${path} "\"${value}\"")
  set(${var} "${json}" PARENT_SCOPE)
endfunction()

# The XML of the member <member> (a key of an object, an index of an array) of the JSON container
# <json>, indented by <indent>.
function(_orvanne_plist_member json member indent out)
  string(JSON type TYPE "${json}" "${member}")
  string(JSON value GET "${json}" "${member}")
  if(type STREQUAL "OBJECT" OR type STREQUAL "ARRAY")
    _orvanne_plist_container("${value}" "${indent}" text)
  elseif(type STREQUAL "STRING")
    # A generator expression (a target's file name) is left as it is: file names need no escape.
    if(NOT value MATCHES "^\\$<TARGET_FILE_NAME:[^>]+>$")
      _orvanne_plist_escape("${value}" value)
    endif()
    set(text "${indent}<string>${value}</string>\n")
  elseif(type STREQUAL "NUMBER")
    if(value MATCHES "^-?[0-9]+$")
      set(text "${indent}<integer>${value}</integer>\n")
    else()
      set(text "${indent}<real>${value}</real>\n")
    endif()
  elseif(type STREQUAL "BOOLEAN")
    if(value)
      set(text "${indent}<true/>\n")
    else()
      set(text "${indent}<false/>\n")
    endif()
  else()
    message(FATAL_ERROR "Info.plist: a property list holds no ${type} (member '${member}')")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The XML of the JSON object (a dictionary) or array <json>, indented by <indent>.
function(_orvanne_plist_container json indent out)
  string(JSON type TYPE "${json}")
  string(JSON count LENGTH "${json}")
  if(type STREQUAL "OBJECT")
    set(tag dict)
  else()
    set(tag array)
  endif()
  set(text "${indent}<${tag}>\n")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last})
      if(tag STREQUAL "dict")
        string(JSON member MEMBER "${json}" ${i})
        _orvanne_plist_escape("${member}" key)
        string(APPEND text "${indent}\t<key>${key}</key>\n")
      else()
        set(member ${i})
      endif()
      _orvanne_plist_member("${json}" "${member}" "${indent}\t" value)
      string(APPEND text "${value}")
    endforeach()
  endif()
  string(APPEND text "${indent}</${tag}>\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes <path> as an Info.plist from a JSON object: objects become dictionaries, arrays arrays,
# strings strings, whole numbers integers, other numbers reals, true and false booleans. Strings
# may hold generator expressions (they are evaluated when the build system is generated).
function(orvanne_info_plist path json)
  string(JSON type ERROR_VARIABLE problem TYPE "${json}")
  if(problem OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "Info.plist ${path}: the contents must be a JSON object (${problem})")
  endif()
  _orvanne_plist_container("${json}" "" body)
  file(GENERATE OUTPUT "${path}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
${body}</plist>
")
endfunction()

# Writes <path> as an Info.plist of string entries, given as KEY VALUE pairs.
function(_orvanne_write_info_plist path)
  set(json "{}")
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} key)
    list(GET pairs ${j} value)
    _orvanne_json_set_string(json "${key}" "${value}")
  endforeach()
  orvanne_info_plist("${path}" "${json}")
endfunction()

# A target name that is unique for one bundle path.
function(_orvanne_bundle_target_name prefix bundle out)
  string(MD5 hash "${bundle}")
  string(SUBSTRING "${hash}" 0 10 hash)
  get_filename_component(leaf "${bundle}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${leaf}" leaf)
  set(${out} "${prefix}_${leaf}_${hash}" PARENT_SCOPE)
endfunction()

function(_orvanne_require_absolute what path)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${what}: the bundle path must be absolute, not '${path}'")
  endif()
endfunction()

function(orvanne_plugin_bundle)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;BUNDLE;IDENTIFIER;OUT_TARGET" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvanne_plugin_bundle: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TARGET OR NOT TARGET "${ARG_TARGET}")
    message(FATAL_ERROR "orvanne_plugin_bundle: TARGET '${ARG_TARGET}' is not a target")
  endif()
  get_target_property(type "${ARG_TARGET}" TYPE)
  if(NOT type STREQUAL "MODULE_LIBRARY" AND NOT type STREQUAL "SHARED_LIBRARY")
    message(FATAL_ERROR "orvanne_plugin_bundle: TARGET '${ARG_TARGET}' is a ${type}, not a loadable module")
  endif()
  _orvanne_require_absolute(orvanne_plugin_bundle "${ARG_BUNDLE}")
  get_filename_component(leaf "${ARG_BUNDLE}" NAME)
  if(NOT leaf STREQUAL "plugin.mox3")
    message(FATAL_ERROR "orvanne_plugin_bundle: the bundle must be named plugin.mox3, not '${leaf}'")
  endif()
  if(NOT ARG_IDENTIFIER)
    set(ARG_IDENTIFIER "com.orvanne.plugin.${ARG_TARGET}")
  endif()

  _orvanne_write_info_plist("${ARG_BUNDLE}/Contents/Info.plist"
    CFBundleExecutable "$<TARGET_FILE_NAME:${ARG_TARGET}>"
    CFBundleIdentifier "${ARG_IDENTIFIER}"
    CFBundleName "${ARG_TARGET}"
    CFBundlePackageType "BNDL")

  _orvanne_bundle_target_name(bundle_${ARG_TARGET} "${ARG_BUNDLE}" copy_target)
  add_custom_target(${copy_target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}/Contents/x86_64-linux"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${ARG_TARGET}>"
            "${ARG_BUNDLE}/Contents/x86_64-linux/$<TARGET_FILE_NAME:${ARG_TARGET}>"
    COMMENT "Bundle ${ARG_BUNDLE}"
    VERBATIM)
  add_dependencies(${copy_target} ${ARG_TARGET})
  if(ARG_OUT_TARGET)
    set(${ARG_OUT_TARGET} ${copy_target} PARENT_SCOPE)
  endif()
endfunction()

function(orvanne_container_bundle)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "IN_MAIN;IN_APPEX"
                        "BUNDLE;PLUGIN;EXECUTABLE;SUPPORTED_NUM_CHANNELS;IDENTIFIER;OUT_TARGET" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvanne_container_bundle: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  _orvanne_require_absolute(orvanne_container_bundle "${ARG_BUNDLE}")
  if(NOT ARG_BUNDLE MATCHES "\\.app$")
    message(FATAL_ERROR "orvanne_container_bundle: the bundle path must end in .app, not '${ARG_BUNDLE}'")
  endif()
  if(NOT ARG_PLUGIN OR NOT TARGET "${ARG_PLUGIN}")
    message(FATAL_ERROR "orvanne_container_bundle: PLUGIN '${ARG_PLUGIN}' is not a target")
  endif()
  if(NOT ARG_IN_MAIN AND NOT ARG_IN_APPEX)
    message(FATAL_ERROR "orvanne_container_bundle: say where the plug-in goes: IN_MAIN, IN_APPEX or both")
  endif()
  if(DEFINED ARG_SUPPORTED_NUM_CHANNELS AND NOT ARG_SUPPORTED_NUM_CHANNELS MATCHES "^[0-9]+$")
    message(FATAL_ERROR "orvanne_container_bundle: SUPPORTED_NUM_CHANNELS must be digits, not '${ARG_SUPPORTED_NUM_CHANNELS}'")
  endif()
  get_filename_component(name "${ARG_BUNDLE}" NAME_WE)
  if(NOT ARG_IDENTIFIER)
    string(MAKE_C_IDENTIFIER "${name}" id_leaf)
    set(ARG_IDENTIFIER "com.orvanne.${id_leaf}")
  endif()

  set(info CFBundleIdentifier "${ARG_IDENTIFIER}" CFBundleName "${name}" CFBundlePackageType "APPL")
  if(ARG_EXECUTABLE)
    if(NOT TARGET "${ARG_EXECUTABLE}")
      message(FATAL_ERROR "orvanne_container_bundle: EXECUTABLE '${ARG_EXECUTABLE}' is not a target")
    endif()
    list(APPEND info CFBundleExecutable "$<TARGET_FILE_NAME:${ARG_EXECUTABLE}>")
  endif()
  if(DEFINED ARG_SUPPORTED_NUM_CHANNELS)
    list(APPEND info SupportedNumChannels "${ARG_SUPPORTED_NUM_CHANNELS}")
  endif()
  _orvanne_write_info_plist("${ARG_BUNDLE}/Contents/Info.plist" ${info})

  _orvanne_bundle_target_name(bundle "${ARG_BUNDLE}" container_target)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}/Contents/PlugIns")
  if(ARG_EXECUTABLE)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}/Contents/x86_64-linux"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${ARG_EXECUTABLE}>"
              "${ARG_BUNDLE}/Contents/x86_64-linux/$<TARGET_FILE_NAME:${ARG_EXECUTABLE}>")
  endif()
  add_custom_target(${container_target} ALL ${commands} COMMENT "Bundle ${ARG_BUNDLE}" VERBATIM)
  if(ARG_EXECUTABLE)
    add_dependencies(${container_target} ${ARG_EXECUTABLE})
  endif()

  if(ARG_IN_MAIN)
    orvanne_plugin_bundle(TARGET ${ARG_PLUGIN} BUNDLE "${ARG_BUNDLE}/Contents/PlugIns/plugin.mox3"
                          IDENTIFIER "${ARG_IDENTIFIER}.plugin" OUT_TARGET plugin_target)
    add_dependencies(${container_target} ${plugin_target})
  endif()
  if(ARG_IN_APPEX)
    set(appex "${ARG_BUNDLE}/Contents/PlugIns/auv3.appex")
    _orvanne_write_info_plist("${appex}/Contents/Info.plist"
      CFBundleIdentifier "${ARG_IDENTIFIER}.auv3"
      CFBundleName "auv3"
      CFBundlePackageType "XPC!")
    orvanne_plugin_bundle(TARGET ${ARG_PLUGIN} BUNDLE "${appex}/Contents/PlugIns/plugin.mox3"
                          IDENTIFIER "${ARG_IDENTIFIER}.auv3.plugin" OUT_TARGET appex_target)
    add_dependencies(${container_target} ${appex_target})
  endif()
  if(ARG_OUT_TARGET)
    set(${ARG_OUT_TARGET} ${container_target} PARENT_SCOPE)
  endif()
endfunction()

function(orvanne_extension_bundle)
  cmake_parse_arguments(PARSE_ARGV 0 ARG ""
    "BUNDLE;TARGET;PROGRAM;PRINCIPAL_CLASS;TYPE;SUBTYPE;MANUFACTURER;NAME;VERSION;PLUGIN;SUPPORTED_NUM_CHANNELS;EXTENSION_POINT;IDENTIFIER;OUT_TARGET"
    "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvanne_extension_bundle: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  _orvanne_require_absolute(orvanne_extension_bundle "${ARG_BUNDLE}")
  if(NOT ARG_BUNDLE MATCHES "\\.appex$")
    message(FATAL_ERROR "orvanne_extension_bundle: the bundle path must end in .appex, not '${ARG_BUNDLE}'")
  endif()
  if(NOT ARG_TARGET OR NOT TARGET "${ARG_TARGET}")
    message(FATAL_ERROR "orvanne_extension_bundle: TARGET '${ARG_TARGET}' is not a target")
  endif()
  if(NOT ARG_PRINCIPAL_CLASS OR NOT ARG_NAME)
    message(FATAL_ERROR "orvanne_extension_bundle: PRINCIPAL_CLASS and NAME are needed")
  endif()
  # The program the runtime starts for an instance out of process: the extension's own, or the
  # platform's plain one (a main that calls NSExtensionMain, which loads the module).
  if(NOT ARG_PROGRAM)
    set(ARG_PROGRAM orvanne_extension_program)
  endif()
  if(NOT TARGET "${ARG_PROGRAM}")
    message(FATAL_ERROR "orvanne_extension_bundle: PROGRAM '${ARG_PROGRAM}' is not a target")
  endif()
  foreach(code TYPE SUBTYPE MANUFACTURER)
    string(LENGTH "${ARG_${code}}" length)
    if(NOT length EQUAL 4 OR NOT ARG_${code} MATCHES "^[ -~]+$")
      message(FATAL_ERROR "orvanne_extension_bundle: ${code} must be four printable ASCII characters, not '${ARG_${code}}'")
    endif()
  endforeach()
  if(NOT ARG_VERSION MATCHES "^[0-9]+$" OR ARG_VERSION GREATER 4294967295)
    message(FATAL_ERROR "orvanne_extension_bundle: VERSION must be a whole number from 0 to 4294967295, not '${ARG_VERSION}'")
  endif()
  if(DEFINED ARG_SUPPORTED_NUM_CHANNELS AND NOT ARG_SUPPORTED_NUM_CHANNELS MATCHES "^[0-9]+$")
    message(FATAL_ERROR "orvanne_extension_bundle: SUPPORTED_NUM_CHANNELS must be digits, not '${ARG_SUPPORTED_NUM_CHANNELS}'")
  endif()
  if(ARG_PLUGIN AND NOT TARGET "${ARG_PLUGIN}")
    message(FATAL_ERROR "orvanne_extension_bundle: PLUGIN '${ARG_PLUGIN}' is not a target")
  endif()
  if(NOT ARG_EXTENSION_POINT)
    set(ARG_EXTENSION_POINT "com.apple.AudioUnit-UI")
  endif()
  get_filename_component(name "${ARG_BUNDLE}" NAME_WE)
  if(NOT ARG_IDENTIFIER)
    string(MAKE_C_IDENTIFIER "${name}" id_leaf)
    set(ARG_IDENTIFIER "com.orvanne.extension.${id_leaf}")
  endif()

  set(info "{\"NSExtension\": {\"NSExtensionAttributes\": {\"AudioComponents\": [{\"version\": ${ARG_VERSION}}]}}}")
  _orvanne_json_set_string(info CFBundleExecutable "$<TARGET_FILE_NAME:${ARG_TARGET}>")
  _orvanne_json_set_string(info CFBundleIdentifier "${ARG_IDENTIFIER}")
  _orvanne_json_set_string(info CFBundleName "${name}")
  _orvanne_json_set_string(info CFBundlePackageType "XPC!")
  _orvanne_json_set_string(info NSExtension NSExtensionPointIdentifier "${ARG_EXTENSION_POINT}")
  _orvanne_json_set_string(info NSExtension NSExtensionPrincipalClass "${ARG_PRINCIPAL_CLASS}")
  _orvanne_json_set_string(info NSExtension ExtensionProgram "$<TARGET_FILE_NAME:${ARG_PROGRAM}>")
  foreach(field type subtype manufacturer name)
    string(TOUPPER "${field}" argument)
    _orvanne_json_set_string(info NSExtension NSExtensionAttributes AudioComponents 0 ${field} "${ARG_${argument}}")
  endforeach()
  if(DEFINED ARG_SUPPORTED_NUM_CHANNELS)
    _orvanne_json_set_string(info SupportedNumChannels "${ARG_SUPPORTED_NUM_CHANNELS}")
  endif()
  orvanne_info_plist("${ARG_BUNDLE}/Contents/Info.plist" "${info}")

  _orvanne_bundle_target_name(bundle_${ARG_TARGET} "${ARG_BUNDLE}" copy_target)
  add_custom_target(${copy_target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_BUNDLE}/Contents/x86_64-linux"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${ARG_TARGET}>"
            "${ARG_BUNDLE}/Contents/x86_64-linux/$<TARGET_FILE_NAME:${ARG_TARGET}>"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${ARG_PROGRAM}>"
            "${ARG_BUNDLE}/Contents/x86_64-linux/$<TARGET_FILE_NAME:${ARG_PROGRAM}>"
    COMMENT "Bundle ${ARG_BUNDLE}"
    VERBATIM)
  add_dependencies(${copy_target} ${ARG_TARGET} ${ARG_PROGRAM})
  if(ARG_PLUGIN)
    orvanne_plugin_bundle(TARGET ${ARG_PLUGIN} BUNDLE "${ARG_BUNDLE}/Contents/PlugIns/plugin.mox3"
                          IDENTIFIER "${ARG_IDENTIFIER}.plugin" OUT_TARGET plugin_target)
    add_dependencies(${copy_target} ${plugin_target})
  endif()
  if(ARG_OUT_TARGET)
    set(${ARG_OUT_TARGET} ${copy_target} PARENT_SCOPE)
  endif()
endfunction()
