# Where `cmake --install` puts the program and its files, and the packages
# cpack makes of them: a .deb on Debian, a .zip for Windows.
set(CMAKE_INSTALL_DOCDIR "share/doc/village-watch" CACHE PATH "documentation of village-watch")
include(GNUInstallDirs)

# The example alerting rules for the metrics file, once they are written.
file(GLOB alert_rules ${PROJECT_SOURCE_DIR}/docs/*alerts*.yml)

if(WIN32)
    # One folder, C:\village-watch, as the service files expect it; the
    # .zip holds it as its top folder, named with the version.
    install(TARGETS village-watch RUNTIME DESTINATION .)
    install(FILES docs/village-watch.cmd docs/village-watch-task.xml docs/README-windows.txt
                  docs/village-watch.gp ${alert_rules}
            DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "village-watch-${PROJECT_VERSION}-windows-x64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    install(TARGETS village-watch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # systemd looks for units under /usr/local/lib too, so the default
    # prefix gives a unit it finds.
    set(CMAKE_INSTALL_SYSTEMD_UNITDIR "lib/systemd/system" CACHE PATH "systemd units")
    set(CMAKE_INSTALL_FULL_SYSTEMD_UNITDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSTEMD_UNITDIR}")
    configure_file(docs/village-watch.service.in village-watch.service @ONLY)
    configure_file(docs/village-watch@.service.in village-watch@.service @ONLY)
    # The options' paragraphs come from the program's table of options,
    # through a tool of the build (tools/), in place of the page's marker.
    configure_file(docs/village-watch.1.in village-watch.1.in @ONLY)
    add_custom_command(OUTPUT village-watch.1
                       COMMAND manual_options > manual-options.roff
                       COMMAND ${CMAKE_COMMAND} -DPAGE=village-watch.1.in -DOPTIONS=manual-options.roff
                               -DOUTPUT=village-watch.1 -P ${PROJECT_SOURCE_DIR}/cmake/manual_options.cmake
                       DEPENDS manual_options ${PROJECT_BINARY_DIR}/village-watch.1.in
                               ${PROJECT_SOURCE_DIR}/cmake/manual_options.cmake
                       WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    configure_file(docs/debian/changelog.in changelog @ONLY)
    # Debian keeps manual pages and change logs compressed, without a time
    # stamp.
    add_custom_command(OUTPUT village-watch.1.gz
                       COMMAND gzip -9nc village-watch.1 > village-watch.1.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/village-watch.1)
    add_custom_command(OUTPUT changelog.gz
                       COMMAND gzip -9nc changelog > changelog.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/changelog)
    add_custom_target(manual_page ALL DEPENDS village-watch.1.gz changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/village-watch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/village-watch.service ${PROJECT_BINARY_DIR}/village-watch@.service
            DESTINATION ${CMAKE_INSTALL_SYSTEMD_UNITDIR})
    # The services' log folder, made by systemd-tmpfiles.
    install(FILES docs/village-watch.tmpfiles DESTINATION lib/tmpfiles.d RENAME village-watch.conf)
    install(FILES docs/village-watch.logrotate docs/village-watch.conf ${alert_rules}
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    install(FILES docs/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES docs/village-watch.gp DESTINATION ${CMAKE_INSTALL_DATADIR}/village-watch)
    # scripts/plot as a command of its own, with the drawing where the
    # package puts it and its own name in its messages.
    file(READ scripts/plot plot_text)
    string(REPLACE "$(cd \"$(dirname \"$0\")/..\" && pwd)/docs/village-watch.gp"
                   "${CMAKE_INSTALL_FULL_DATADIR}/village-watch/village-watch.gp" plot_text "${plot_text}")
    string(REPLACE "scripts/plot" "village-watch-plot" plot_text "${plot_text}")
    file(WRITE ${PROJECT_BINARY_DIR}/village-watch-plot "${plot_text}")
    install(PROGRAMS ${PROJECT_BINARY_DIR}/village-watch-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(docs/village-watch-plot.1.in village-watch-plot.1 @ONLY)
    add_custom_command(OUTPUT village-watch-plot.1.gz
                       COMMAND gzip -9nc village-watch-plot.1 > village-watch-plot.1.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/village-watch-plot.1)
    add_custom_target(plot_manual_page ALL DEPENDS village-watch-plot.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/village-watch-plot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set(CPACK_GENERATOR DEB)
    # The files name their own paths (the unit its program), so the package
    # installs where the build was configured for: -DCMAKE_INSTALL_PREFIX=/usr.
    set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # A placeholder under a domain reserved for examples, until the project
    # has an address of its own.
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "village-watch developers <village-watch@example.org>")
    # Debian's own packages give the files of /usr to root, whoever built them.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # As dh_installsystemd writes them: systemd told of the units, running
    # watchers restarted after an upgrade and stopped on removal; and the
    # group that may read the services' reports.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        "${PROJECT_SOURCE_DIR}/docs/debian/postinst;${PROJECT_SOURCE_DIR}/docs/debian/prerm;${PROJECT_SOURCE_DIR}/docs/debian/postrm")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
endif()

set(CPACK_PACKAGE_NAME village-watch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polls the resources of a 3gokushi village")
# Lines of at most 80 characters, as Debian's descriptions have them.
set(CPACK_PACKAGE_DESCRIPTION "Signs in to mixi and the game 3gokushi and prints the village's wood,
stone, iron, rice and population at a fixed interval, one tab-separated
line per poll. With hardened systemd units, one for a single account and
a template for one instance per account, and a gnuplot program that draws
a report.")
set(CPACK_STRIP_FILES ON)
include(CPack)
