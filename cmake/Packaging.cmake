# The Debian package npsuite, made by cpack from any top-level build tree with the class
# server (the release tree of the tests, or scripts/package.sh's own): its files are the
# install component "deb", which a plain install leaves out, so the same programs that were
# tested go into the package unchanged and nothing is built again for it. The package lays
# the programs side by side in /usr/lib/npsuite, the page in /usr/share/npsuite/web, links the
# two commands into the PATH, and runs the class server as a systemd service with its
# settings in /etc/npsuite.

# Only the suite's own top level packages (bench/ and fuzz/ include the tree too).
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
if(NOT TARGET npsuite-server)
  message(STATUS "No class server (Boost is missing): no package")
  return()
endif()

set(NPSUITE_PACKAGE_MAINTAINER "npsuite maintainers <maintainers@npsuite.example>"
  CACHE STRING "The Maintainer of the Debian package")
set(NPSUITE_PACKAGE_RELEASE 1)  # the Debian revision of this version
set(NPSUITE_SYSTEMD_UNIT_DIR "/lib/systemd/system"
  CACHE PATH "Where the package puts the server's systemd unit")
# The package's own layout; the server finds its page from lib/npsuite (server/main.cpp).
set(NPSUITE_PACKAGE_PREFIX /usr)
set(_programs lib/npsuite)
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_staged ${PROJECT_BINARY_DIR}/package-files)

# Every rule below belongs to the package alone.
macro(npsuite_package_install)
  install(${ARGN} COMPONENT deb EXCLUDE_FROM_ALL)
endmacro()

set(_program_targets MENU1 forecast conlab DESIGN npsuite-server)
if(TARGET npsuite-results)
  list(APPEND _program_targets npsuite-results)
endif()
npsuite_package_install(TARGETS ${_program_targets} RUNTIME DESTINATION ${_programs})
npsuite_package_install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/web/
                        DESTINATION share/npsuite/web)

# A link in the PATH for each command, pointing into the programs' folder (relative, as
# Debian keeps links within /usr).
function(npsuite_link_command dir name)
  set(links ${_staged}/links/${dir})
  file(MAKE_DIRECTORY ${links})
  cmake_path(SET target NORMALIZE "/${_programs}/${name}")
  cmake_path(RELATIVE_PATH target BASE_DIRECTORY "/${dir}")
  file(CREATE_LINK ${target} ${links}/${name} SYMBOLIC)
  npsuite_package_install(FILES ${links}/${name} DESTINATION ${dir})
endfunction()
npsuite_link_command(sbin npsuite-server)
if(TARGET npsuite-results)
  npsuite_link_command(bin npsuite-results)
endif()

# Man pages (their version is the project's) and the Debian changelog go in gzipped, as
# Debian keeps them (-n: no name or time in the header, so the same source gives the same
# file).
set(_man_pages "npsuite-server.8")
if(TARGET npsuite-results)
  list(APPEND _man_pages "npsuite-results.1")
endif()
set(_gz_files)
foreach(_page IN LISTS _man_pages)
  configure_file(${_packaging}/man/${_page} ${_staged}/${_page} @ONLY)
  add_custom_command(OUTPUT ${_staged}/${_page}.gz
    COMMAND gzip -9nc ${_staged}/${_page} > ${_staged}/${_page}.gz
    DEPENDS ${_staged}/${_page} VERBATIM)
  list(APPEND _gz_files ${_staged}/${_page}.gz)
  string(REGEX MATCH "[0-9]$" _section ${_page})
  npsuite_package_install(FILES ${_staged}/${_page}.gz DESTINATION share/man/man${_section})
endforeach()
# The changelog's newest entry names the version the package is built as.
file(STRINGS ${_packaging}/changelog _newest LIMIT_COUNT 1)
set(_version "${PROJECT_VERSION}-${NPSUITE_PACKAGE_RELEASE}")
if(NOT _newest MATCHES "^npsuite \\(${_version}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${_newest}\", not version ${_version}")
endif()
add_custom_command(OUTPUT ${_staged}/changelog.Debian.gz
  COMMAND gzip -9nc ${_packaging}/changelog > ${_staged}/changelog.Debian.gz
  DEPENDS ${_packaging}/changelog VERBATIM)
list(APPEND _gz_files ${_staged}/changelog.Debian.gz)
add_custom_target(npsuite_package_files ALL DEPENDS ${_gz_files})

npsuite_package_install(FILES ${_staged}/changelog.Debian.gz ${_packaging}/copyright
                        DESTINATION share/doc/npsuite)
npsuite_package_install(FILES ${_packaging}/server.conf DESTINATION /etc/npsuite)
configure_file(${_packaging}/npsuite-server.service.in ${_staged}/npsuite-server.service @ONLY)
npsuite_package_install(FILES ${_staged}/npsuite-server.service
                        DESTINATION ${NPSUITE_SYSTEMD_UNIT_DIR})
npsuite_package_install(FILES ${_packaging}/lintian-overrides
                        DESTINATION share/lintian/overrides RENAME npsuite)
npsuite_package_install(FILES ${_packaging}/sysusers.conf DESTINATION lib/sysusers.d
                        RENAME npsuite.conf)
npsuite_package_install(FILES ${_packaging}/tmpfiles.conf DESTINATION lib/tmpfiles.d
                        RENAME npsuite.conf)

# The package itself: cpack installs the component "deb" of this tree, and nothing else.
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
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
set(CPACK_PACKAGING_INSTALL_PREFIX ${NPSUITE_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# After the strip, the programs also lose the compiler's notes, as Debian's own packages do.
# With SOURCE_DATE_EPOCH set (scripts/package.sh and the package's tests set it to the last
# commit's time), cpack dates every file and member of the package at that time.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStrip.cmake)
include(CPack)
