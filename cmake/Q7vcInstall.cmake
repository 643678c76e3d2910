# Install rules: q7vc with its manual page and its completion scripts for
# bash and zsh, where bash-completion and zsh's compinit look for them. The
# component "q7vc" is what the Debian package holds.
include(GNUInstallDirs)

install(TARGETS q7vc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT q7vc)
install(FILES ${Q7VC_DOCS_DIR}/q7vc.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT q7vc)
install(FILES ${Q7VC_DOCS_DIR}/q7vc
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT q7vc)
install(FILES ${Q7VC_DOCS_DIR}/_q7vc
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions COMPONENT q7vc)

# What a Debian package must carry beside the program: the copyright and
# the changelog (compressed at the highest level, without a time stamp).
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${Q7VC_DOCS_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${Q7VC_DOCS_DIR}/changelog
    OUTPUT_FILE ${Q7VC_DOCS_DIR}/changelog.gz
    COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${Q7VC_DOCS_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT q7vc)

# The front end starts the GUI service from its own folder, so the stand-in
# goes beside it, under the name of the real service.
if(Q7VC_INSTALL_STANDIN)
    install(TARGETS q7v_standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standin)
endif()
