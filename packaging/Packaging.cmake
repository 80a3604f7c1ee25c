# The Debian package (`make package`): CPack's DEB generator on a Release build
# configured with CMAKE_INSTALL_PREFIX=/usr (the `release` preset). The man page,
# the copyright file and the changelog are installed by every installation.

set(VARNELO_MAINTAINER "Varnelo developers <dev@varnelo.org>")
set(VARNELO_HOMEPAGE "https://varnelo.org/")
set(packaging ${CMAKE_CURRENT_LIST_DIR})

# The man page carries the version and its release date. The changelog gets a new
# entry by hand for every version (the package test checks its top entry).
configure_file(${packaging}/varnelo.1.in varnelo.1 @ONLY)
configure_file(${packaging}/changelog changelog COPYONLY)
# Compressed as Debian's rules ask, with `gzip -9n` (no name, no time stamp, so
# the package is reproducible).
foreach(document varnelo.1 changelog)
    add_custom_command(OUTPUT ${document}.gz
        COMMAND gzip -9nc ${document} > ${document}.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${document}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        VERBATIM)
endforeach()
add_custom_target(varnelo_documents ALL DEPENDS varnelo.1.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varnelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${packaging}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnelo)
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME varnelo)

# CPack's strip leaves the compiler's .comment and .note sections in the program;
# the package drops them as Debian's dh_strip does.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/varnelo\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelo)
set(CPACK_PACKAGE_VENDOR "Varnelo developers")
set(CPACK_PACKAGE_CONTACT "${VARNELO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the host names of IP addresses")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNELO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNELO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program looks for its help document under the prefix it was built for.
set(CPACK_VARNELO_BUILD_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${packaging}/CPackProjectConfig.cmake)
include(CPack)
