# make install PREFIX=... DESTDIR=...: the programs, their shipped files, the desktop
# entry, the icons and the manual pages, in the component "kvo" (the LV2 bundle is
# installed by plugin/ in the default component; a plain `cmake --install` takes both).
#
# The programs find their shipped files at ../share/kvo beside their own bin/ folder
# (sys/Folders.cpp), so these two destinations are fixed, not GNUInstallDirs' choice: an
# install moved to another PREFIX or DESTDIR keeps working without a rebuild.
set(KVO_INSTALL_BINDIR bin)
set(KVO_INSTALL_DATADIR share/kvo)

foreach(program kvo kvo-render)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${KVO_INSTALL_BINDIR} COMPONENT kvo)
  endif()
endforeach()

# What the build copies beside the binaries, from the sources: never the compiler's
# files that a build-tree instance leaves in functions/, nor the generators of the
# images and samples, nor the placeholders that keep empty folders in git.
foreach(dir functions sounds samples images tunings)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/${dir} DESTINATION ${KVO_INSTALL_DATADIR} COMPONENT kvo
          PATTERN ".keep" EXCLUDE
          PATTERN "*.py" EXCLUDE
          PATTERN "recent*" EXCLUDE)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/resources/kvo.desktop DESTINATION share/applications COMPONENT kvo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/images/kvo-icon-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kvo.png COMPONENT kvo)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/images/kvo-icon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME kvo.svg COMPONENT kvo)
install(FILES ${CMAKE_SOURCE_DIR}/doc/kvo.1 ${CMAKE_SOURCE_DIR}/doc/kvo-render.1
        DESTINATION share/man/man1 COMPONENT kvo)
