# The Debian package: cpack -G DEB in the build folder (scripts/package) writes
# vek_<version>_<arch>.deb with both programs stripped and dependencies read from them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_VENDOR "The vek developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"vek makes photographs cleaner or larger with four integer methods:
horizontal and vertical artifact removal, which flatten lines, seams and the
block edges of low-quality JPEG files while colour edges stay sharp; a smart
blur that softens noise without blurring edges; and resolution doubling,
which fills the new pixels from matching blocks of the neighbourhood.

The package holds vekcli, the console program that runs one method on one
JPEG file, and vek, its Qt desktop front end: open a photo, choose a method
and its parameters, compare before and after, undo one step and save.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VEK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
