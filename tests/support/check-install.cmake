# Installs the build into a fresh prefix with `cmake --install`, then checks that
# every file of a desktop installation and of the command line is there, equal to
# its source, and that the help document lies where the installed program looks
# for it.
# Variables: BUILD_DIR, SOURCE_DIR, PREFIX, BINDIR, DATADIR, MANDIR, DATA_FROM_BIN,
# BASH_COMPLETIONS_DIR.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

foreach(name varnelo varnelo-cli)
    set(program "${PREFIX}/${BINDIR}/${name}")
    if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
        message(FATAL_ERROR "missing: ${program}")
    endif()
    execute_process(COMMAND test -x "${program}" RESULT_VARIABLE notExecutable)
    if(notExecutable)
        message(FATAL_ERROR "not executable: ${program}")
    endif()
endforeach()

# Installed file = source file (or the file the build made from it).
set(expected
    "${DATADIR}/varnelo/VARNELO.HLP=${SOURCE_DIR}/resources/VARNELO.HLP"
    "${DATADIR}/applications/org.varnelo.Varnelo.desktop=${SOURCE_DIR}/resources/org.varnelo.Varnelo.desktop"
    "${DATADIR}/icons/hicolor/32x32/apps/org.varnelo.Varnelo.png=${SOURCE_DIR}/resources/varnelo-32.png"
    "${DATADIR}/icons/hicolor/scalable/apps/org.varnelo.Varnelo.svg=${SOURCE_DIR}/resources/varnelo.svg"
    "${DATADIR}/metainfo/org.varnelo.Varnelo.metainfo.xml=${BUILD_DIR}/resources/org.varnelo.Varnelo.metainfo.xml"
    "${MANDIR}/man1/varnelo.1.gz=${BUILD_DIR}/varnelo.1.gz"
    "${DATADIR}/doc/varnelo/copyright=${SOURCE_DIR}/packaging/copyright"
    "${DATADIR}/doc/varnelo/changelog.gz=${BUILD_DIR}/changelog.gz"
    "${DATADIR}/lintian/overrides/varnelo=${SOURCE_DIR}/packaging/lintian-overrides/varnelo"
    "${MANDIR}/man1/varnelo-cli.1.gz=${BUILD_DIR}/varnelo-cli.1.gz"
    "${DATADIR}/doc/varnelo-cli/copyright=${SOURCE_DIR}/packaging/copyright"
    "${DATADIR}/doc/varnelo-cli/changelog.gz=${BUILD_DIR}/changelog.gz"
    "${BASH_COMPLETIONS_DIR}/varnelo-cli=${SOURCE_DIR}/packaging/completions/varnelo-cli.bash"
    "${DATADIR}/zsh/vendor-completions/_varnelo-cli=${SOURCE_DIR}/packaging/completions/_varnelo-cli"
    "${DATADIR}/fish/vendor_completions.d/varnelo-cli.fish=${SOURCE_DIR}/packaging/completions/varnelo-cli.fish"
    "${BINDIR}/${DATA_FROM_BIN}/VARNELO.HLP=${SOURCE_DIR}/resources/VARNELO.HLP"
)
foreach(pair IN LISTS expected)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 installed)
    list(GET pair 1 source)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
        "${PREFIX}/${installed}" "${source}" RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "missing or different from ${source}: ${PREFIX}/${installed}")
    endif()
    message(STATUS "installed: ${installed}")
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
