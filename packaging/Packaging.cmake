# The Debian package (cpack -G DEB; scripts/make-deb.sh). The programs and files installed by the
# install() rules of the subfolders, plus what only a system package puts in place: the helper's
# units where systemd reads them, the polkit policy, the desktop entry, the icons, the documents
# and the maintainer scripts that enable the helper's socket.
include(GNUInstallDirs)

set(corvane_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(corvane_helper_label com.velmora.corvane.mac.helpertool)

# The broker takes the helper for installed when the socket unit is in /usr/lib/systemd/system
# (or /etc/systemd/system), so the package's units need no install step. The service unit is the
# one helpertool/ configured for this build's prefix.
install(FILES
  ${corvane_packaging}/${corvane_helper_label}.socket
  ${CORVANE_HELPER_SERVICE_UNIT}
  DESTINATION lib/systemd/system)
install(FILES ${corvane_packaging}/${corvane_helper_label}.policy
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

install(FILES ${corvane_packaging}/icons/corvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${corvane_packaging}/icons/${size}x${size}/corvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "certificate enrollment client for the Orbi-sv server")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane applies for a client certificate at the organisation's enrollment
and approval server, enrolls it by SCEP, installs it in the user's login
keystore or in the machine's System keychain and renews it before it expires.
.
The package holds the application, the per-user broker and the privileged
helper that writes the System keychain; the helper is started by systemd on
demand through its socket and asks polkit for an administrator's consent.")
set(CPACK_PACKAGE_CONTACT "Velmora Corvane maintainers <maintainers@users.noreply.c-seed-d74567d6.example>")
# The helper's peer check and the units name /usr/bin and /usr/libexec/corvane: a package is built
# with CMAKE_INSTALL_PREFIX=/usr (scripts/make-deb.sh) so the programs agree with where they land.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts use deb-systemd-helper; the helper asks polkit for an administrator.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${corvane_packaging}/debian/postinst
  ${corvane_packaging}/debian/prerm
  ${corvane_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Debian documents: the copyright file and the package's changelog, compressed as lintian expects.
set(CORVANE_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${corvane_packaging}/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
install(FILES ${corvane_packaging}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)

include(CPack)
