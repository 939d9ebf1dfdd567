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
