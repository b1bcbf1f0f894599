# The program as the desktop sees it, and its installation: the application
# id (one source, config/application-id.txt: the D-Bus name of the single
# instance, and the name of the desktop entry, the metainfo and the icon),
# the install rules of `make install`, and the Debian package of
# `make package` (CPack).
include(GNUInstallDirs)

set(RAVELIN_APP_ID_FILE "${PROJECT_SOURCE_DIR}/config/application-id.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${RAVELIN_APP_ID_FILE}")
file(STRINGS "${RAVELIN_APP_ID_FILE}" RAVELIN_APP_ID LIMIT_COUNT 1)
if(NOT RAVELIN_APP_ID MATCHES "^[a-z][a-z0-9]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
  message(FATAL_ERROR "config/application-id.txt: \"${RAVELIN_APP_ID}\" is no application id")
endif()
configure_file("${PROJECT_SOURCE_DIR}/src/main/application_id.h.in"
               "${PROJECT_BINARY_DIR}/generated/main/application_id.h" @ONLY)

# The product page and the release date of this version, from the files that
# already carry them.
file(READ "${PROJECT_SOURCE_DIR}/config/website.json" websiteJson)
string(JSON RAVELIN_HOMEPAGE GET "${websiteJson}" product)
set(changelog "${PROJECT_SOURCE_DIR}/web/src/app/help/changelog.ts")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/config/website.json" "${changelog}")
file(READ "${changelog}" changelogText)
string(REPLACE "." "\\." versionPattern "${PROJECT_VERSION}")
if(NOT changelogText MATCHES "version: \"${versionPattern}\",[ \r\n]*date: \"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "${changelog} has no entry with a date for ${PROJECT_VERSION}")
endif()
set(RAVELIN_RELEASE_DATE "${CMAKE_MATCH_1}")

set(desktopFolder "${PROJECT_BINARY_DIR}/desktop")
configure_file("${PROJECT_SOURCE_DIR}/packaging/app.desktop.in"
               "${desktopFolder}/${RAVELIN_APP_ID}.desktop" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/app.metainfo.xml.in"
               "${desktopFolder}/${RAVELIN_APP_ID}.metainfo.xml" @ONLY)

# The icon in the theme's sizes, scaled from the 512-pixel picture of the
# front end's icon.
find_program(RAVELIN_PIXBUF_SCALER gdk-pixbuf-thumbnailer REQUIRED)
set(iconSource "${PROJECT_SOURCE_DIR}/web/public/icon-512.png")
set(iconFiles "")
foreach(size 16 24 32 48 64 128 256 512)
  set(icon "${desktopFolder}/icons/hicolor/${size}x${size}/apps/${RAVELIN_APP_ID}.png")
  if(size EQUAL 512)
    add_custom_command(OUTPUT "${icon}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${iconSource}" "${icon}"
      DEPENDS "${iconSource}" VERBATIM)
  else()
    add_custom_command(OUTPUT "${icon}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${desktopFolder}/icons/hicolor/${size}x${size}/apps"
      COMMAND "${RAVELIN_PIXBUF_SCALER}" -s ${size} "${iconSource}" "${icon}"
      DEPENDS "${iconSource}" VERBATIM)
  endif()
  list(APPEND iconFiles "${icon}")
endforeach()
add_custom_target(ravelin_desktop_icons ALL DEPENDS ${iconFiles})
add_dependencies(ravelin ravelin_desktop_icons)

install(TARGETS ravelin RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${desktopFolder}/${RAVELIN_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${desktopFolder}/${RAVELIN_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${desktopFolder}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")

# `make package` builds only the program before it packs it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ravelin")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Larkmoor")
set(CPACK_PACKAGE_CONTACT "Larkmoor <kontakt@larkmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Local VKZ electronic invoice viewer")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RAVELIN_HOMEPAGE}")
# The body below the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Opens, displays and checks German electronic invoices (XRechnung,\nEN 16931 UBL and CII, ZUGFeRD / Factur-X hybrid PDFs) on the user's\nmachine, and updates itself through signed offers.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The self-update hands its verified package to apt through pkexec.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
include(CPack)
