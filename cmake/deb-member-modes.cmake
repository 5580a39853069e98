# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/deb-member-modes.sh ${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
