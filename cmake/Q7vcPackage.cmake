# The Debian package of q7vc: cpack -G DEB in a build folder. It holds the
# component "q7vc" of the install rules (never the stand-in service) under
# /usr, stripped, with its dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME q7vc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "q7vc developers")
set(CPACK_PACKAGE_CONTACT "q7vc developers <q7vc@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command line for the views and dialogs of the Q7V GUI client")
# The extended description, after the summary, in lines shorter than 80
# characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "q7vc opens the views and dialogs of the Q7V GUI client from a command
line: submit, timelapse, workspaces and 31 more commands. It checks the
command line against its vocabulary and hands the command to the GUI
service over a local TCP connection. The package holds the manual page
and completion for bash and zsh.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};q7vc;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
