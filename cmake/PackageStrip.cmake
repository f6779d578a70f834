# Run by cpack on the package's staged files: the programs keep no .comment or .note section
# (the strip that CPACK_STRIP_FILES does leaves both), and no staged file is newer than
# SOURCE_DATE_EPOCH (the time of the last commit, which scripts/package.sh sets), so that two
# builds of one commit make the same package.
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

if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(WARNING "SOURCE_DATE_EPOCH is not set: the package's file times are the build's")
  return()
endif()
execute_process(
  COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -newermt "@$ENV{SOURCE_DATE_EPOCH}"
          -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot clamp the file times in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
