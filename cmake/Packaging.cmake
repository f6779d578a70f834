# The Debian package npsuite: the programs side by side in one folder of their own
# (NPSUITE_PROGRAM_DIR, lib/npsuite for the package), the page in share/npsuite/web, the two
# commands linked into the PATH, and the class server as a systemd service with its settings
# in /etc/npsuite. scripts/package.sh configures and runs cpack; a build whose programs stay in
# bin installs exactly as before.

# The server finds its page from its own folder, so the folder's depth sets the way there.
if(NOT NPSUITE_PROGRAM_DIR STREQUAL "bin" AND TARGET npsuite-server)
  cmake_path(SET _programs NORMALIZE "/${NPSUITE_PROGRAM_DIR}")
  set(_web_from_programs "/share/npsuite/web")
  cmake_path(RELATIVE_PATH _web_from_programs BASE_DIRECTORY "${_programs}")
  target_compile_definitions(npsuite-server PRIVATE
    NPSUITE_WEB_FROM_PROGRAMS="${_web_from_programs}")
endif()

# Only the suite's own top level packages (bench/ and fuzz/ include the tree too).
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

if(NPSUITE_PROGRAM_DIR STREQUAL "bin")
  set(_system_files_default OFF)
else()
  set(_system_files_default ON)
endif()
option(NPSUITE_SYSTEM_FILES
  "Install the service, its settings, the man pages and the links into the PATH"
  ${_system_files_default})
set(NPSUITE_PACKAGE_MAINTAINER "npsuite maintainers <maintainers@npsuite.example>"
  CACHE STRING "The Maintainer of the Debian package")
set(NPSUITE_PACKAGE_RELEASE 1)  # the Debian revision of this version
set(NPSUITE_SYSTEMD_UNIT_DIR "/lib/systemd/system"
  CACHE PATH "Where the package puts the server's systemd unit")

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
if(NPSUITE_SYSTEM_FILES)
  if(NOT TARGET npsuite-server)
    message(FATAL_ERROR "The package holds the class server, which needs Boost (scripts/deps.sh)")
  endif()

  # A link in the PATH for each command, pointing into the programs' folder (relative, as
  # Debian keeps links within /usr).
  function(npsuite_link_command dir name)
    set(links ${PROJECT_BINARY_DIR}/package-links/${dir})
    file(MAKE_DIRECTORY ${links})
    cmake_path(SET target NORMALIZE "/${NPSUITE_PROGRAM_DIR}/${name}")
    cmake_path(RELATIVE_PATH target BASE_DIRECTORY "/${dir}")
    file(CREATE_LINK ${target} ${links}/${name} SYMBOLIC)
    install(FILES ${links}/${name} DESTINATION ${dir})
  endfunction()
  npsuite_link_command(sbin npsuite-server)
  if(TARGET npsuite-results)
    npsuite_link_command(bin npsuite-results)
  endif()

  # Man pages and the Debian changelog go in gzipped, as Debian keeps them (-n: no name or
  # time in the header, so the same source gives the same file).
  set(_gz ${PROJECT_BINARY_DIR}/package-gz)
  set(_man_pages "npsuite-server.8")
  if(TARGET npsuite-results)
    list(APPEND _man_pages "npsuite-results.1")
  endif()
  set(_gz_files)
  foreach(_page IN LISTS _man_pages)
    add_custom_command(OUTPUT ${_gz}/${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz}
      COMMAND gzip -9nc ${_packaging}/man/${_page} > ${_gz}/${_page}.gz
      DEPENDS ${_packaging}/man/${_page} VERBATIM)
    list(APPEND _gz_files ${_gz}/${_page}.gz)
    string(REGEX MATCH "[0-9]$" _section ${_page})
    install(FILES ${_gz}/${_page}.gz DESTINATION share/man/man${_section})
  endforeach()
  # The changelog's newest entry names the version the package is built as.
  file(STRINGS ${_packaging}/changelog _newest LIMIT_COUNT 1)
  set(_version "${PROJECT_VERSION}-${NPSUITE_PACKAGE_RELEASE}")
  if(NOT _newest MATCHES "^npsuite \\(${_version}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with \"${_newest}\", not version ${_version}")
  endif()
  add_custom_command(OUTPUT ${_gz}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz}
    COMMAND gzip -9nc ${_packaging}/changelog > ${_gz}/changelog.Debian.gz
    DEPENDS ${_packaging}/changelog VERBATIM)
  list(APPEND _gz_files ${_gz}/changelog.Debian.gz)
  add_custom_target(npsuite_package_files ALL DEPENDS ${_gz_files})

  install(FILES ${_gz}/changelog.Debian.gz ${_packaging}/copyright DESTINATION share/doc/npsuite)
  install(FILES ${_packaging}/server.conf DESTINATION /etc/npsuite)
  configure_file(${_packaging}/npsuite-server.service.in
                 ${PROJECT_BINARY_DIR}/npsuite-server.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/npsuite-server.service
          DESTINATION ${NPSUITE_SYSTEMD_UNIT_DIR})
  install(FILES ${_packaging}/lintian-overrides DESTINATION share/lintian/overrides
          RENAME npsuite)
  install(FILES ${_packaging}/sysusers.conf DESTINATION lib/sysusers.d RENAME npsuite.conf)
endif()

# The package itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME npsuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NPSUITE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "terminal teaching simulations for marketing, with a class server")
# One string: the extended description, its lines as the control file shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Two teaching simulations for a marketing-management course: forecast,"
  "life-cycle sales forecasting with the Bass diffusion model, and conlab,"
  "new-product positioning against three competitors, with the suite's menu"
  "(MENU1) and its product-design step (DESIGN)."
  ""
  "The class server npsuite-server runs the suite in the browser for a whole"
  "class, each student in a folder of their own. It runs as the systemd service"
  "npsuite-server. The command npsuite-results gathers the students' reports"
  "into a table, CSV for a gradebook and an HTML page.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NPSUITE_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NPSUITE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${_packaging}/conffiles ${_packaging}/postinst ${_packaging}/prerm ${_packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# After the strip, the programs also lose the compiler's notes, as Debian's own packages do.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
include(CPack)
