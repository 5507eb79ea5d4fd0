# install() rules and the Debian package built by CPack. Everything comes from the build's own
# targets and the source tree's data; nothing of the build tree's paths stays in what is
# installed (the host finds the module and the schema relative to its own folder).

install(TARGETS erp-host linesim RUNTIME DESTINATION bin COMPONENT station)
install(TARGETS ProducaoAutomatizada WTClient LIBRARY DESTINATION ${PA_INSTALL_LIBDIR} COMPONENT station)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/schema/ DESTINATION ${PA_INSTALL_DATADIR}/schema COMPONENT station
  FILES_MATCHING PATTERN "*.sql")
# The translations are built into the module as resources; their sources go with the data.
install(FILES ${CMAKE_SOURCE_DIR}/translations/producao_automatizada_es.ts
              ${CMAKE_SOURCE_DIR}/translations/producao_automatizada_en.ts
        DESTINATION ${PA_INSTALL_DATADIR}/translations COMPONENT station)
# The label renderer (pictures of ZPL labels for linesim): its script, its pinned package files and
# the installed npm package when scripts/setup installed it. It runs under Node, which the package
# only recommends.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/zplrender/render.js DESTINATION ${PA_INSTALL_DATADIR}/zplrender
        COMPONENT station)
install(FILES ${CMAKE_SOURCE_DIR}/tools/zplrender/package.json
              ${CMAKE_SOURCE_DIR}/tools/zplrender/package-lock.json
        DESTINATION ${PA_INSTALL_DATADIR}/zplrender COMPONENT station)
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/zplrender/node_modules)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/zplrender/node_modules DESTINATION ${PA_INSTALL_DATADIR}/zplrender
          COMPONENT station PATTERN ".package-lock.json" EXCLUDE PATTERN "*.map" EXCLUDE
          PATTERN "*.d.ts" EXCLUDE PATTERN "*.md" EXCLUDE)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/exemplo-etiqueta.json DESTINATION ${PA_INSTALL_DATADIR}
        COMPONENT station)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/pausa-reinicio DESTINATION ${PA_INSTALL_LIBEXECDIR}
        COMPONENT station)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/producao-automatizada@.service DESTINATION ${PA_INSTALL_UNITDIR}
        COMPONENT station)
# Holds passwords: readable by root and the service's group only (the group is set by postinst,
# since the group does not exist when the package is built).
configure_file(${CMAKE_SOURCE_DIR}/packaging/producao_automatizada.ini.in
               ${CMAKE_BINARY_DIR}/packaging/producao_automatizada.ini @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/producao_automatizada.ini DESTINATION ${PA_INSTALL_CONFDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT station)
# Documentation: the README, the copyright file and Debian's compressed changelog.
set(PA_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${PA_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PA_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(pa_changelog ALL DEPENDS ${PA_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${PA_CHANGELOG_GZ}
        DESTINATION ${PA_INSTALL_DOCDIR} COMPONENT station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME producao-automatizada)
set(CPACK_PACKAGE_VENDOR "ZELTA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZELTA <suporte@zelta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automated production station of the ZELTA ERP")
# The long description; CPack puts the summary above it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The plug-in module of the ZELTA ERP that runs a meat-processing plant's\n"
    "production line: it talks to the line's conveyor, PLC, barcode readers,\n"
    "scales and label printers, checks and records every box and prints its\n"
    "label. The package holds the host program erp-host (a headless station\n"
    "service per line, a commissioning report), the module, the OPC client\n"
    "library, the equipment simulator linesim and the database schema.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Run-time libraries from dpkg-shlibdeps; the database drivers and the offscreen platform are
# plug-ins that Qt loads by name, so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm
    ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL station)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
