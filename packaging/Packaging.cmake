# Two Debian packages, each from its install component, each with a -dbgsym package
# holding the debug information stripped from its program:
#   qiro-pelko     (component client): the desktop client, its menu entry, icon and
#                  AppStream metadata
#   pelko-gateway  (component gateway): the gateway service, its systemd unit, its
#                  settings file /etc/pelko-gateway/gateway.json (a conffile) and the
#                  maintainer scripts that make its system user and run the service
# scripts/package builds them into build/packages and checks them with lintian.
set(PELKO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PELKO_DEB_REVISION 1)
set(PELKO_DEB_VERSION ${PROJECT_VERSION}-${PELKO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QIRO PELKO developers <dev@qiro-pelko.invalid>")

# Each package's copyright and changelog, as Debian's policy places them. The date
# follows SOURCE_DATE_EPOCH when set, for builds that must be reproducible.
string(TIMESTAMP PELKO_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(pelko_package_documents component package)
  set(PELKO_DEB_SOURCE ${package})
  set(dir ${CMAKE_BINARY_DIR}/packaging/${package})
  configure_file(${PELKO_PACKAGING_DIR}/changelog.Debian.in ${dir}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PELKO_PACKAGING_DIR}/copyright ${dir}/changelog.Debian.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()
pelko_package_documents(client qiro-pelko)
pelko_package_documents(gateway pelko-gateway)

set(PELKO_APP_ID invalid.qiro_pelko.QiroPelko)
install(FILES ${PELKO_PACKAGING_DIR}/client/${PELKO_APP_ID}.desktop
  DESTINATION share/applications COMPONENT client)
install(FILES ${PELKO_PACKAGING_DIR}/client/${PELKO_APP_ID}.metainfo.xml
  DESTINATION share/metainfo COMPONENT client)
install(FILES ${PELKO_PACKAGING_DIR}/client/qiro-pelko.svg
  DESTINATION share/icons/hicolor/scalable/apps COMPONENT client)

# Bookworm's systemd and debhelper keep package units in /lib/systemd/system.
install(FILES ${PELKO_PACKAGING_DIR}/gateway/pelko-gateway.service
  DESTINATION /lib/systemd/system COMPONENT gateway)
install(FILES ${PELKO_PACKAGING_DIR}/gateway/gateway.json
  DESTINATION /etc/pelko-gateway COMPONENT gateway)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "QIRO PELKO")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client gateway)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELKO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack moves each program's debug information into the -dbgsym package and strips the
# program itself; CPACK_STRIP_FILES would strip first and leave nothing to move.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PELKO_PACKAGING_DIR}/CompleteDebugPackages.cmake)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME qiro-pelko)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS
  "7zip | p7zip-full, fonts-noto-cjk, qt6-translations-l10n, qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "store of downloadable game resource packs
The QIRO PELKO desktop client: browse the catalog of resource packs, sign in,
buy a pack or a membership, and download and unpack what you own with 7-Zip.
It talks to a QIRO PELKO gateway (package pelko-gateway).")

set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME pelko-gateway)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_SECTION net)
# The Qt SQL drivers are plugins, which shlibdeps does not see.
set(CPACK_DEBIAN_GATEWAY_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_SUGGESTS "postgresql")
# Earlier builds shipped the gateway inside the client's package.
set(CPACK_DEBIAN_GATEWAY_PACKAGE_BREAKS "qiro-pelko (<< ${PELKO_DEB_VERSION})")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_REPLACES "qiro-pelko (<< ${PELKO_DEB_VERSION})")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA ${PELKO_PACKAGING_DIR}/gateway/conffiles
  ${PELKO_PACKAGING_DIR}/gateway/postinst ${PELKO_PACKAGING_DIR}/gateway/prerm
  ${PELKO_PACKAGING_DIR}/gateway/postrm)
set(CPACK_DEBIAN_GATEWAY_DESCRIPTION "gateway service of the QIRO PELKO resource pack store
The HTTP JSON service QIRO PELKO clients talk to: catalog, accounts, orders and
payments, redemption codes, support tickets and the pack files, kept in SQLite
or PostgreSQL and in a local or S3-compatible object store.

Runs as the systemd service pelko-gateway under its own system user, with its
settings in /etc/pelko-gateway/gateway.json and its state in
/var/lib/pelko-gateway.")

include(CPack)
