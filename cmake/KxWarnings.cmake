# The warning set every target of ours builds with.
function(kx_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -pedantic -Wshadow -Wold-style-cast -Wdouble-promotion
    -Wno-missing-field-initializers)
  if(KX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
