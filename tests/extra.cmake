# The Python binding's tests (standard library unittest), against this build's platform library
# and module. A sanitizer build's libraries cannot be loaded into the interpreter.
if(NOT HVN_SANITIZE)
  find_program(HVN_PYTHON3 NAMES python3)
  if(NOT HVN_PYTHON3)
    set(HVN_PYTHON3 python3)  # fails at test time, as a missing peer does
  endif()
  add_test(NAME python_binding
    COMMAND ${HVN_PYTHON3} -m unittest discover -s ${PROJECT_SOURCE_DIR}/bindings/python/tests -v
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python)
  set_tests_properties(python_binding PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "HVNKEYS_PLATFORM_LIBRARY=$<TARGET_FILE:hvnplatform>;HVNKEYS_MODULE=$<TARGET_FILE:hvnKeys>;PYTHONDONTWRITEBYTECODE=1")
endif()

# The install test installs this build and builds clients of it with the same compiler.
if(TARGET test_install)
  set(HVN_CONSUMER_FLAGS "")
  if(HVN_SANITIZE)
    set(HVN_CONSUMER_FLAGS "-fsanitize=address,undefined")
  endif()
  target_compile_definitions(test_install PRIVATE HVN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    HVN_CXX_COMPILER="${CMAKE_CXX_COMPILER}" HVN_CONSUMER_FLAGS="${HVN_CONSUMER_FLAGS}")
  add_dependencies(test_install hvnregsvr)
endif()
