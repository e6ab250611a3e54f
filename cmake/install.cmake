# Installation and the Debian package: the player and its tools, the bundled
# examples (where the player looks for its demo), the icon, a desktop entry,
# a MIME type for program images and the manual page.
include(GNUInstallDirs)

install(TARGETS vindara vxasm vxdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vindara
        FILES_MATCHING PATTERN "*.vxi" PATTERN "*.png" PATTERN "*.bmp" PATTERN "*.wav" PATTERN "*.mid"
        PATTERN "CMakeFiles" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps
        RENAME vindara.png)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/vindara.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/vindara-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vindara.xml)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/vindara.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vindara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for compiled Vindara game programs")
set(CPACK_PACKAGE_CONTACT "Vindara developers <vindara@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries' packages come from the binaries themselves; what is
# loaded by name at run time (the soundfont, the Japanese fonts, the GL
# drivers) is listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm, fonts-ipafont-gothic, fonts-ipafont-mincho, libgl1-mesa-dri, libegl-mesa0")
include(CPack)
