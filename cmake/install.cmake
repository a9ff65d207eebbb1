# SPDX-License-Identifier: Apache-2.0
# Installation: the plug-in, the stand-in libraries, the TLS wrapper and
# xamhost go together into one private folder, <libdir>/tgwhttp, where they
# find each other through RUNPATH $ORIGIN as in the build's out folder;
# <bindir>/xamhost links to the program there, its manual page goes to
# <mandir>/man1. The public headers go to
# <includedir>/tgwhttp with the host record header that config.h includes, so
# that they need nothing else on the include path. A pkg-config file and a
# CMake package (tgwhttp::tgwhttp) describe the C API for other programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TGW_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/tgwhttp)
set(TGW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tgwhttp)

set(TGW_INSTALL_TARGETS tgwhttp xam30 tdiag xamhost)
if(TARGET tssl_us)
  list(APPEND TGW_INSTALL_TARGETS tssl_us)
endif()
install(TARGETS ${TGW_INSTALL_TARGETS}
  LIBRARY DESTINATION ${TGW_INSTALL_PKGLIBDIR}
  RUNTIME DESTINATION ${TGW_INSTALL_PKGLIBDIR})

file(RELATIVE_PATH TGW_BIN_TO_PKGLIB /${CMAKE_INSTALL_BINDIR} /${TGW_INSTALL_PKGLIBDIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${TGW_BIN_TO_PKGLIB}/xamhost\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/xamhost\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/xamhost -> ${TGW_BIN_TO_PKGLIB}/xamhost\")
")

# xamhost's manual page, when help2man made one (tools/xamhost).
if(TGW_XAMHOST_MAN)
  install(FILES ${TGW_XAMHOST_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES
  ${CMAKE_SOURCE_DIR}/include/tgwhttp/config.h
  ${CMAKE_SOURCE_DIR}/include/tgwhttp/entry.h
  ${CMAKE_SOURCE_DIR}/include/tgwhttp/export.h
  ${CMAKE_SOURCE_DIR}/include/tgwhttp/http.h
  ${CMAKE_SOURCE_DIR}/include/tgwhttp/service.h
  ${CMAKE_SOURCE_DIR}/host/xam_args.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tgwhttp)

# Relocatable: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH TGW_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TGW_PC_TO_PREFIX "${TGW_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tgwhttp.pc.in ${CMAKE_BINARY_DIR}/tgwhttp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tgwhttp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/tgwhttpConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tgwhttpConfig.cmake
  INSTALL_DESTINATION ${TGW_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR TGW_INSTALL_PKGLIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tgwhttpConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tgwhttpConfig.cmake ${CMAKE_BINARY_DIR}/tgwhttpConfigVersion.cmake
  DESTINATION ${TGW_INSTALL_CMAKEDIR})
