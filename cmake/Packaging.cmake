# What a station installs: the programs, their manual pages, the udev rule of the maker's
# USB devices, an example isp.toml and the documentation; and the Debian package of it all
# (cpack in the build folder makes isp_<version>_<arch>.deb).
include(GNUInstallDirs)

install(TARGETS isp isp-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET isp-devsim)
  install(TARGETS isp-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The udev rule carries the vendor id of the default settings, taken from them at build time.
set(ISP_UDEV_RULE ${PROJECT_BINARY_DIR}/packaging/70-isp.rules)
add_custom_command(OUTPUT ${ISP_UDEV_RULE}
  COMMAND isp-udev-rule ${ISP_UDEV_RULE}
  DEPENDS isp-udev-rule ${PROJECT_SOURCE_DIR}/config/settings.toml
  COMMENT "Making the udev rule of the maker's USB devices" VERBATIM)

set(ISP_EXAMPLE_SETTINGS ${PROJECT_BINARY_DIR}/packaging/isp.toml)
add_custom_command(OUTPUT ${ISP_EXAMPLE_SETTINGS}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/config/settings.toml -DOUT=${ISP_EXAMPLE_SETTINGS}
          -P ${PROJECT_SOURCE_DIR}/cmake/ExampleSettings.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/config/settings.toml ${PROJECT_SOURCE_DIR}/cmake/ExampleSettings.cmake
  COMMENT "Making the example isp.toml" VERBATIM)

# One manual page per program, made from its own --help so the two never disagree.
option(ISP_MANUAL_PAGES "Make the manual pages with help2man" ON)
set(ISP_MANUAL_PAGES_FILES)
if(ISP_MANUAL_PAGES)
  find_program(HELP2MAN help2man)
  if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is needed for the manual pages: install it (scripts/install-deps.sh does), "
                        "or configure with -DISP_MANUAL_PAGES=OFF")
  endif()
  set(ISP_MAN_isp "firmware updates for alarm-system control panels, keypads, modules and bus expanders")
  set(ISP_MAN_isp-pack "make sample firmware images and append containers of them to a copy of isp")
  set(ISP_MAN_isp-devsim "a simulated device for isp on a pseudo-terminal or a local USB socket")
  foreach(program isp isp-pack isp-devsim)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${PROJECT_BINARY_DIR}/packaging/man/${program}.1)
    # --version-string: isp-devsim's --version sets the simulated firmware's version.
    add_custom_command(OUTPUT ${page}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --version-string=${PROJECT_VERSION}
              "--name=${ISP_MAN_${program}}" --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Making the manual page of ${program}" VERBATIM)
    list(APPEND ISP_MANUAL_PAGES_FILES ${page})
  endforeach()
  install(FILES ${ISP_MANUAL_PAGES_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

add_custom_target(isp_packaging_files ALL DEPENDS ${ISP_UDEV_RULE} ${ISP_EXAMPLE_SETTINGS} ${ISP_MANUAL_PAGES_FILES})

# udev reads the rules of packages from /usr/lib/udev/rules.d, whatever the prefix.
install(FILES ${ISP_UDEV_RULE} DESTINATION lib/udev/rules.d)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${ISP_EXAMPLE_SETTINGS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME isp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "isp developers <isp@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware-update tool for alarm-system devices")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "isp brings a control panel, keypad, communication module, wireless controller,\n"
  "tester or bus expander into its boot loader and writes the firmware that the\n"
  "program carries appended to its own executable, over a serial port or USB. It\n"
  "runs as a window, or unattended from the command line with the result in its\n"
  "exit status. isp-pack appends firmware containers to a copy of isp; isp-devsim\n"
  "simulates devices.\n"
  "\n"
  "Serial ports belong to the group dialout: add each user who runs isp to it\n"
  "(sudo usermod -aG dialout USER, then log in again). The maker's USB devices\n"
  "are given to the group plugdev and the user at the seat by the udev rule this\n"
  "package installs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The runtime libraries the programs link, by their Debian package names.
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), "
  "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), "
  "libqt6serialport6 (>= 6.4), libhidapi-hidraw0 (>= 0.13), libssl3 (>= 3.0), libtomlplusplus3 (>= 3.3)")
# The window needs a display plugin; the terminal front end does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
# Shipped without debug information; gzip packs a stripped build in a moment.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
