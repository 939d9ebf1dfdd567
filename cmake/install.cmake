# Installation: the tool, the module, the platform library and the client headers, with a CMake
# package (find_package(hvnKeys)) and a pkg-config file (hvnkeys.pc; the module path is its
# "module" variable) for C++ programs.
include(CMakePackageConfigHelpers)

# The tool finds its module in the installed layout through this path relative to itself.
file(RELATIVE_PATH HVN_MODULE_RELDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
target_compile_definitions(hvnkeys PRIVATE
  HVN_TOOL_VERSION="${PROJECT_VERSION}"
  HVN_MODULE_RELDIR="${HVN_MODULE_RELDIR}"
  HVN_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")

install(TARGETS hvnkeys hvnregsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/hvnkeys/hvnkeys.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/hvnkeys/hvnkeys.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME hvnkeys)
# The module is loaded by path, not linked: it goes beside the platform library.
install(TARGETS hvnKeys LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS hvnplatform EXPORT hvnKeysTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys)

# The client header and what it includes, followed through the quoted includes: no more.
function(hvn_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${header} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${included})
        list(APPEND todo ${included})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
hvn_header_closure(HVN_PUBLIC_HEADERS component/hvnkeys.h)
foreach(header IN LISTS HVN_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys/${dir})
endforeach()

set(HVN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hvnKeys)
install(EXPORT hvnKeysTargets NAMESPACE hvnKeys:: DESTINATION ${HVN_CMAKE_DIR})

# Both files find the installed tree from where they are, so any --prefix (or a moved tree) works.
file(RELATIVE_PATH HVN_CONFIG_TO_PREFIX "/${HVN_CMAKE_DIR}" "/")
file(RELATIVE_PATH HVN_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" HVN_PC_TO_PREFIX "${HVN_PC_TO_PREFIX}")
string(REGEX REPLACE "/$" "" HVN_CONFIG_TO_PREFIX "${HVN_CONFIG_TO_PREFIX}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfig.cmake.in [=[
# hvnKeys: link hvnKeys::hvnKeys, include "component/hvnkeys.h", and create the Keys object with
# CoGetClassObjectFromModule(HVNKEYS_MODULE_PATH, CLSID_Keys, IID_IClassFactory, ...).
include(${CMAKE_CURRENT_LIST_DIR}/hvnKeysTargets.cmake)
get_filename_component(hvnKeys_PREFIX "${CMAKE_CURRENT_LIST_DIR}/@HVN_CONFIG_TO_PREFIX@" ABSOLUTE)
set(hvnKeys_MODULE "${hvnKeys_PREFIX}/@CMAKE_INSTALL_LIBDIR@/libhvnKeys.so")
if(NOT TARGET hvnKeys::hvnKeys)
  add_library(hvnKeys::hvnKeys INTERFACE IMPORTED)
  set_target_properties(hvnKeys::hvnKeys PROPERTIES
    INTERFACE_LINK_LIBRARIES hvnKeys::hvnplatform
    INTERFACE_COMPILE_DEFINITIONS "HVNKEYS_MODULE_PATH=\"${hvnKeys_MODULE}\"")
endif()
]=])
configure_file(${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfig.cmake @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfig.cmake DESTINATION ${HVN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfigVersion.cmake DESTINATION ${HVN_CMAKE_DIR})

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc.in [=[
prefix=${pcfiledir}/@HVN_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
module=${libdir}/libhvnKeys.so

Name: hvnkeys
Description: SSH key management component (Keys object, IKeys interface) and its platform layer
Version: @PROJECT_VERSION@
Cflags: -I${includedir}/hvnkeys
Libs: -L${libdir} -Wl,-rpath,${libdir} -lhvnplatform
]=])
configure_file(${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
