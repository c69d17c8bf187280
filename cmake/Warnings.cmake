# Warnings apply to our own targets only: call orvanne_warnings(target).
function(orvanne_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVANNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
