# Run by cpack on the package's staged files: the programs keep no .comment or .note section
# (the strip that CPACK_STRIP_FILES does leaves both).
file(GLOB _programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/npsuite/*")
if(NOT _programs)
  message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/npsuite")
endif()
foreach(program IN LISTS _programs)
  if(NOT IS_SYMLINK "${program}")
    execute_process(
      COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${program}")
    endif()
  endif()
endforeach()
