# Warnings apply to our own targets only: call orvanne_warnings(target).
function(orvanne_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 takes std::string concatenation for overlapping copies once it inlines it in optimised
  # builds (a false positive GCC 13 no longer reports): not an error there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-restrict>)
  endif()
  # A unified build includes sources into one another: a test fixture in an unnamed namespace then
  # looks, to GCC, like a header's type with internal linkage, which it is not.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(ORVANNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
