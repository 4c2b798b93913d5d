# Debian package of the client and the gateway, with a systemd unit for the gateway:
#   cmake --build build --target package
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pelko-gateway.service DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qiro-pelko)
set(CPACK_PACKAGE_VENDOR "QIRO PELKO")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QIRO PELKO resource pack store: desktop client and gateway")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QIRO PELKO developers <dev@qiro-pelko.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip | p7zip-full, fonts-noto-cjk, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
