# SPDX-License-Identifier: MIT
# indirect_warnings(target): the project's warning set on one of its own
# targets, as errors when INDIRECT_WERROR is on.
function(indirect_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${INDIRECT_WERROR}>:-Werror>)
endfunction()
