# Installs the manual page, compressed as Debian keeps them, with @DOCDIR@ replaced by the
# folder that the README and the examples are installed to under this install's prefix.
# Run by cmake --install and cpack, which set CMAKE_INSTALL_PREFIX (and DESTDIR) by then.
if(IS_ABSOLUTE "${TBLEXTRACT_DOCDIR}")
  set(docdir "${TBLEXTRACT_DOCDIR}")
else()
  set(docdir "${CMAKE_INSTALL_PREFIX}/${TBLEXTRACT_DOCDIR}")
endif()
file(READ "${TBLEXTRACT_SOURCE_DIR}/doc/tblextract.1.in" page)
string(REPLACE "@DOCDIR@" "${docdir}" page "${page}")
set(staged "${TBLEXTRACT_BINARY_DIR}/manual/tblextract.1")
file(WRITE "${staged}" "${page}")
execute_process(COMMAND gzip -9nf "${staged}" RESULT_VARIABLE gzip_failed)
if(gzip_failed)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TBLEXTRACT_MANDIR}/man1" TYPE FILE FILES "${staged}.gz")
