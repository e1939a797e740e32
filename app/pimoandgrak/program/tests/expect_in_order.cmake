# expect_in_order(OUTPUT TEXTS): stops the check unless every text of the
# ;-list TEXTS is found in OUTPUT, each after the one before it.
function(expect_in_order output texts)
  set(from 0)
  foreach(text IN LISTS texts)
    string(SUBSTRING "${output}" ${from} -1 rest)
    string(FIND "${rest}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "'${text}' missing (or out of order)\n${output}")
    endif()
    math(EXPR from "${from} + ${at}")
  endforeach()
endfunction()
