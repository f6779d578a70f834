# Compiles, with one program library's include roots, a file that includes each header of the
# platform, test and data-folder layers by every spelling that could reach it from a root, and
# passes only when every one of them fails for the one reason that the header is not found.
# Any other compiler error (a typo in the flags, a broken core header) fails the check, so it
# can never pass by accident.
#   cmake -DCOMPILER=c++ -DROOTS="a|b" -DCONSOLE=<console folder> -DWORK=<scratch> -P unseen.cmake
set(flags)
string(REPLACE "|" ";" roots "${ROOTS}")
foreach(r IN LISTS roots)
  list(APPEND flags "-I${r}")
endforeach()
file(MAKE_DIRECTORY ${WORK})
set(faults 0)
set(tried 0)
file(GLOB headers RELATIVE ${CONSOLE} ${CONSOLE}/platform/console/*.h ${CONSOLE}/testing/console/*.h
     ${CONSOLE}/datafolder/console/*.h)
if(NOT headers)
  message(FATAL_ERROR "no platform headers found under ${CONSOLE}")
endif()
foreach(h IN LISTS headers)
  # h is <layer>/console/<name>.h
  string(REGEX REPLACE "^([^/]+)/console/(.+)$" "\\1" layer "${h}")
  string(REGEX REPLACE "^([^/]+)/console/(.+)$" "\\2" name "${h}")
  foreach(spelling "console/${name}" "${layer}/console/${name}" "console/${layer}/console/${name}"
                   "${name}")
    math(EXPR tried "${tried} + 1")
    set(src ${WORK}/reach_${tried}.cpp)
    file(WRITE ${src} "#include \"${spelling}\"\n")
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${src}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "([][+.*()^$])" "\\\\\\1" escaped "${spelling}")
    if(status EQUAL 0)
      message(SEND_ERROR "\"${spelling}\" is seen by a program's library")
      math(EXPR faults "${faults} + 1")
    # GCC's words for a missing header, then clang's.
    elseif(NOT out MATCHES "fatal error: ${escaped}: No such file or directory" AND
           NOT out MATCHES "fatal error: '${escaped}' file not found")
      message(SEND_ERROR "\"${spelling}\" failed for another reason:\n${out}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
message(STATUS "${tried} spellings tried, ${faults} seen or failing otherwise")
