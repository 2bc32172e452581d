# What `cmake --install` puts where, and the Debian package that
# `cpack -G DEB` builds from it in the build directory.
#
#   bin/vantrel                           the tool
#   bin/vantrel-qc                        the tool with the quality files
#   bin/vantrel-batch                     scripts/batch-analyse (nothing else:
#                                         the sample chart maker, the tests and
#                                         the benchmarks stay in the build tree)
#   share/vantrel/batch/*.sh              the parts that vantrel-batch sources:
#                                         its engines (local, ssh, Slurm), the
#                                         table of its options, the listing ...
#   libexec/vantrel/vantrel-report        vantrel-batch's helper
#   share/man/man1/vantrel.1.gz           the man pages, compressed
#   share/man/man1/vantrel-qc.1.gz
#   share/man/man1/vantrel-batch.1.gz
#   share/doc/vantrel/README.md           the README, with docs/ beside it as in
#   share/doc/vantrel/docs/...            the source tree so that its links work:
#                                         *.md, result.schema.json,
#                                         example-result.json, qc.schema.json,
#                                         example-qc.json, images/
#   share/doc/vantrel/copyright           the licence, machine-readable
#   share/doc/vantrel/changelog.Debian.gz
#   share/lintian/overrides/vantrel       lintian's false findings, with why

include(GNUInstallDirs)

set(VANTREL_MAINTAINER "Vantrel developers <vantrel@example.org>" CACHE STRING
  "Maintainer of the Debian package, name and address")

# Compressed as Debian wants them: gzip -9, without the name and time stamp
# that would make two builds differ.
set(VANTREL_GZIPPED)
foreach(source docs/vantrel.1 docs/vantrel-qc.1 docs/vantrel-batch.1 packaging/changelog.Debian)
  get_filename_component(name ${source} NAME)
  set(gzipped ${CMAKE_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gzipped
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${gzipped}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND VANTREL_GZIPPED ${gzipped})
endforeach()
add_custom_target(vantrel-gzipped-docs ALL DEPENDS ${VANTREL_GZIPPED})

install(TARGETS vantrel vantrel-qc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/batch-analyse DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vantrel-batch)
# Found by vantrel-batch at ../share/vantrel/batch beside itself.
file(GLOB VANTREL_BATCH_PARTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/batch/*.sh)
install(FILES ${VANTREL_BATCH_PARTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/batch)
install(TARGETS vantrel-report RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vantrel)
# A stripped install (CPack's, or cmake --install --strip) strips with plain
# strip, which keeps the compiler's .comment section; this takes it out as
# dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_BINDIR}/vantrel ${CMAKE_INSTALL_BINDIR}/vantrel-qc
                 ${CMAKE_INSTALL_LIBEXECDIR}/vantrel/vantrel-report)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"cannot strip \${file}\")
      endif()
    endforeach()
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/gzipped/vantrel.1.gz ${CMAKE_BINARY_DIR}/gzipped/vantrel-qc.1.gz
  ${CMAKE_BINARY_DIR}/gzipped/vantrel-batch.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/gzipped/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantrel)

file(GLOB VANTREL_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${VANTREL_DOC_PAGES}
  ${PROJECT_SOURCE_DIR}/docs/result.schema.json
  ${PROJECT_SOURCE_DIR}/docs/example-result.json
  ${PROJECT_SOURCE_DIR}/docs/qc.schema.json
  ${PROJECT_SOURCE_DIR}/docs/example-qc.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "${VANTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures a still image and draws its scopes")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vantrel decodes one image (PNG, JPEG, BMP, WebP or TIFF), counts every
pixel into per-channel statistics (means, clipped and shadow pixels, pixels
with alpha), draws an RGB histogram, a BT.709 luma waveform and a Cb/Cr
vectorscope as PNG files, and writes the measurements as a JSON document.
It runs without a display and prints nothing: its exit status and its
files are its report. vantrel-qc does the same and adds what quality
control asks for, from the same pass: luma mean and percentiles, pixels
outside the broadcast range, true clipping and black, colourfulness, and
a thumbnail of the picture. vantrel-batch measures every image below a
directory through GNU parallel and summarises the tree as CSV, JSON Lines
and an HTML contact sheet of the scopes.]=])
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision, so that the package's changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds the libraries the executable links (libqt6core6,
# libqt6gui6, libc6, libstdc++6 ...); these are what Qt loads at run time:
# the offscreen platform, the WebP and TIFF decoders, and a font to draw the
# scope labels with; vantrel-batch runs its jobs through GNU parallel.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core, parallel")

include(CPack)
