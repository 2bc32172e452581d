# What `cmake --install` puts where, and the Debian package that
# `cpack -G DEB` builds from it in the build directory.
#
#   bin/vantrel                           the tool (nothing else: the sample
#                                         chart maker, the tests and the
#                                         benchmarks stay in the build tree)
#   share/man/man1/vantrel.1              the man page
#   share/doc/vantrel/README.md           the README, with docs/ beside it as in
#   share/doc/vantrel/docs/...            the source tree so that its links work:
#                                         *.md, result.schema.json,
#                                         example-result.json, images/
#   share/doc/vantrel/examples/batch-analyse   the batch recipe of docs/batch.md

include(GNUInstallDirs)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB VANTREL_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${VANTREL_DOC_PAGES}
  ${PROJECT_SOURCE_DIR}/docs/result.schema.json
  ${PROJECT_SOURCE_DIR}/docs/example-result.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/batch-analyse DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures a still image and draws its scopes")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vantrel decodes one image (PNG, JPEG, BMP, WebP or TIFF), counts every
pixel into per-channel statistics (means, clipped and shadow pixels, pixels
with alpha), draws an RGB histogram, a BT.709 luma waveform and a Cb/Cr
vectorscope as PNG files, and writes the measurements as a JSON document.
It runs without a display and prints nothing: its exit status and its
files are its report.]=])
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds the libraries the executable links (libqt6core6,
# libqt6gui6, libc6, libstdc++6 ...); these are what Qt loads at run time:
# the offscreen platform, the WebP and TIFF decoders, and a font to draw the
# scope labels with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel")

include(CPack)
