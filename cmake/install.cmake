# Where `cmake --install` puts the program and its files, and the packages
# cpack makes of them: a .deb on Debian, a .zip for Windows.
set(CMAKE_INSTALL_DOCDIR "share/doc/village-watch" CACHE PATH "documentation of village-watch")
include(GNUInstallDirs)

if(WIN32)
    # One folder, C:\village-watch, as the service files expect it.
    install(TARGETS village-watch RUNTIME DESTINATION .)
    install(FILES docs/village-watch.cmd docs/village-watch-task.xml docs/README-windows.txt
            DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "village-watch-${PROJECT_VERSION}-windows-x64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    install(TARGETS village-watch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # systemd looks for units under /usr/local/lib too, so the default
    # prefix gives a unit it finds.
    set(CMAKE_INSTALL_SYSTEMD_UNITDIR "lib/systemd/system" CACHE PATH "systemd units")
    set(CMAKE_INSTALL_FULL_SYSTEMD_UNITDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSTEMD_UNITDIR}")
    configure_file(docs/village-watch.service.in village-watch.service @ONLY)
    configure_file(docs/village-watch.1.in village-watch.1 @ONLY)
    # Debian keeps manual pages compressed, without a time stamp.
    add_custom_command(OUTPUT village-watch.1.gz
                       COMMAND gzip -9nc village-watch.1 > village-watch.1.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/village-watch.1)
    add_custom_target(manual_page ALL DEPENDS village-watch.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/village-watch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/village-watch.service
            DESTINATION ${CMAKE_INSTALL_SYSTEMD_UNITDIR})
    install(FILES docs/village-watch.logrotate DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

    set(CPACK_GENERATOR DEB)
    # The files name their own paths (the unit its program), so the package
    # installs where the build was configured for: -DCMAKE_INSTALL_PREFIX=/usr.
    set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION games)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "village-watch developers <village-watch@localhost>")
endif()

set(CPACK_PACKAGE_NAME village-watch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polls the resources of a 3gokushi village")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to mixi and the game 3gokushi and prints the village's wood, stone, iron, rice and population at a fixed interval, one tab-separated line per poll; with a hardened systemd unit.")
set(CPACK_STRIP_FILES ON)
include(CPack)
