# cmake --install into a fresh prefix puts the systemd user unit where systemd looks for it, naming
# the program as installed under that prefix.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P unit_install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(unit ${WORK_DIR}/prefix/share/systemd/user/remessor.service)
file(STRINGS ${unit} exec REGEX "^ExecStart=")
set(program ${WORK_DIR}/prefix/bin/remessor-service)
if(NOT exec STREQUAL "ExecStart=${program}")
  message(FATAL_ERROR "the unit starts '${exec}', not ${program}")
endif()
if(NOT EXISTS ${program})
  message(FATAL_ERROR "${program} was not installed")
endif()
file(STRINGS ${unit} type REGEX "^(Type|Restart)=")
if(NOT type STREQUAL "Type=simple;Restart=on-failure")
  message(FATAL_ERROR "unexpected service settings: ${type}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
