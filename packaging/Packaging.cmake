# The Debian packages (`make package`): CPack's DEB generator on a Release build
# configured with CMAKE_INSTALL_PREFIX=/usr (the `release` preset), one package
# per install component: `varnelo` (the window, the default component) and
# `varnelo-cli` (the command-line program). The man pages, the copyright file and
# the changelog are installed by every installation. A build without the window
# (VARNELO_GUI=OFF) installs and packages varnelo-cli alone.

set(VARNELO_MAINTAINER "Varnelo developers <dev@varnelo.org>")
set(VARNELO_HOMEPAGE "https://varnelo.org/")
set(packaging ${CMAKE_CURRENT_LIST_DIR})

# The man pages carry the version and its release date. The changelog gets a new
# entry by hand for every version (the package test checks its top entry).
set(documents varnelo-cli.1 changelog)
if(VARNELO_GUI)
    list(APPEND documents varnelo.1)
    configure_file(${packaging}/varnelo.1.in varnelo.1 @ONLY)
endif()
configure_file(${packaging}/varnelo-cli.1.in varnelo-cli.1 @ONLY)
configure_file(${packaging}/changelog changelog COPYONLY)
# Compressed as Debian's rules ask, with `gzip -9n` (no name, no time stamp, so
# the package is reproducible).
foreach(document IN LISTS documents)
    add_custom_command(OUTPUT ${document}.gz
        COMMAND gzip -9nc ${document} > ${document}.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${document}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        VERBATIM)
endforeach()
list(TRANSFORM documents APPEND .gz)
add_custom_target(varnelo_documents ALL DEPENDS ${documents})

# Each package: its man page, its own copyright and changelog, its lintian
# overrides if it needs any, and its program without the sections that Debian's dh_strip drops
# (CPack's strip leaves the compiler's .comment and .note in the program).
function(varnelo_package_files component package program)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    if(EXISTS ${packaging}/lintian-overrides/${package})
        install(FILES ${packaging}/lintian-overrides/${package}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
endfunction()
if(VARNELO_GUI)
    varnelo_package_files(varnelo varnelo varnelo)
endif()
varnelo_package_files(cli varnelo-cli varnelo-cli)

# varnelo-cli's shell completions. bash's goes where bash-completion loads it on
# demand, its folder under the prefix that pkg-config names, else Debian's.
set(VARNELO_BASH_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --define-variable=prefix=/PREFIX
        --variable=completionsdir bash-completion
        OUTPUT_VARIABLE completionsdir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(completionsdir MATCHES "^/PREFIX/(.+)")
        set(VARNELO_BASH_COMPLETIONS_DIR ${CMAKE_MATCH_1})
    endif()
endif()
install(FILES ${packaging}/completions/varnelo-cli.bash RENAME varnelo-cli
    DESTINATION ${VARNELO_BASH_COMPLETIONS_DIR} COMPONENT cli)
install(FILES ${packaging}/completions/_varnelo-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT cli)
install(FILES ${packaging}/completions/varnelo-cli.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelo)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(VARNELO_GUI)
    list(PREPEND CPACK_COMPONENTS_ALL varnelo)
endif()
set(CPACK_DEBIAN_VARNELO_PACKAGE_NAME varnelo)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME varnelo-cli)
# Both packages come from this one source.
set(CPACK_DEBIAN_CLI_PACKAGE_SOURCE varnelo)
set(CPACK_PACKAGE_VENDOR "Varnelo developers")
set(CPACK_PACKAGE_CONTACT "${VARNELO_MAINTAINER}")
# Each package's synopsis, then its long description.
file(READ ${packaging}/description.txt description)
set(CPACK_DEBIAN_VARNELO_DESCRIPTION "find the host names of IP addresses\n${description}")
file(READ ${packaging}/description-cli.txt description)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "find the host names of IP addresses in files or pipelines\n${description}")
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
# Qt's own dialogs in the user's language; the command line has no dialogs.
set(CPACK_DEBIAN_VARNELO_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program looks for its help document under the prefix it was built for.
set(CPACK_VARNELO_BUILD_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${packaging}/CPackProjectConfig.cmake)
include(CPack)
