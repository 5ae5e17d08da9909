# Installing Tessavo as a desktop program: `cmake --install build/x --prefix /usr` or a Debian
# package with `cpack -G DEB` in the build folder. The sandbox, tests and benchmarks are not
# installed.
include(GNUInstallDirs)

if(TARGET tessavo-cli)
  install(TARGETS tessavo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tessavo)
  install(TARGETS tessavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The skin engine is a private plugin, loaded by its path relative to the program (see
# src/app/SkinLoader.cpp): no other program links it, so the dynamic linker's cache never needs
# it. It sits two folders below lib/ so that the package gets no ldconfig trigger for it.
if(TARGET tessavo-skin)
  install(TARGETS tessavo-skin LIBRARY DESTINATION lib/tessavo/skin)
endif()
# A packaged program carries no compiler version notes (.comment): strip them after the
# install's own strip. Only where objcopy is there and only for the files installed.
if(CMAKE_OBJCOPY)
  install(CODE "
    foreach(f bin/tessavo bin/tessavo-cli lib/tessavo/skin/libtessavo-skin.so)
      set(p \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\")
      if(EXISTS \"\${p}\" AND CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${p}\")
      endif()
    endforeach()")
endif()

set(TESSAVO_APP_ID org.tessavo.Tessavo)
install(FILES ${CMAKE_SOURCE_DIR}/dist/${TESSAVO_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/${TESSAVO_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Drawn by tools/draw_pictures (second argument dist/icons) from the program icon.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/dist/icons/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# Manual pages and the Debian changelog go in compressed, without a time stamp in the gzip header.
set(compressed "")
foreach(page tessavo-cli.1 tessavo.1 changelog)
  set(out ${CMAKE_BINARY_DIR}/dist/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/dist/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/${page} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(tessavo_dist_files ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/dist/tessavo-cli.1.gz ${CMAKE_BINARY_DIR}/dist/tessavo.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian wants the copyright and the changelog in a doc folder named after the package.
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessavo)

set(CPACK_PACKAGE_NAME tessavo)
set(CPACK_PACKAGE_VENDOR "Tessavo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessavo developers <tessavo@tessavo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy 1688 offers into a Taobao Assistant import package")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessavo reads product listings (offers) from the 1688 wholesale site and\n"
  "writes them with their pictures into an import package for Taobao\n"
  "Assistant 5.x (a GBK CSV file and a picture folder) or for the Shangji\n"
  "Zhuli tool. It has a desktop window (tessavo) and a command line\n"
  "(tessavo-cli).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link come from dpkg-shlibdeps; the rest are needed at run time only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
