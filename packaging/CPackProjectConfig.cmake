# Read by cpack: a package installs under /usr, so the build must look there too.
if(NOT CPACK_VARNELO_BUILD_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR "This build was configured for ${CPACK_VARNELO_BUILD_PREFIX}; "
        "packages are made from a build for ${CPACK_PACKAGING_INSTALL_PREFIX}: `make package`.")
endif()
