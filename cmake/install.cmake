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

install(TARGETS hvnkeys RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The module is loaded by path, not linked: it goes beside the platform library.
install(TARGETS hvnKeys LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS hvnplatform EXPORT hvnKeysTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys)

install(FILES component/hvnkeys.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys/component)
file(GLOB HVN_PLATFORM_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.h)
install(FILES ${HVN_PLATFORM_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys/platform)
file(GLOB HVN_STANDIN_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/*.h)
install(FILES ${HVN_STANDIN_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hvnkeys/platform/linux)

set(HVN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hvnKeys)
install(EXPORT hvnKeysTargets NAMESPACE hvnKeys:: DESTINATION ${HVN_CMAKE_DIR})

set(HVN_INSTALLED_MODULE "${CMAKE_INSTALL_FULL_LIBDIR}/libhvnKeys.so")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hvnKeysConfig.cmake.in [=[
# hvnKeys: link hvnKeys::hvnKeys, include "component/hvnkeys.h", and create the Keys object with
# CoGetClassObjectFromModule(HVNKEYS_MODULE_PATH, CLSID_Keys, IID_IClassFactory, ...).
include(${CMAKE_CURRENT_LIST_DIR}/hvnKeysTargets.cmake)
set(hvnKeys_MODULE "@HVN_INSTALLED_MODULE@")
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

set(HVN_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
set(HVN_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc.in [=[
prefix=@CMAKE_INSTALL_PREFIX@
libdir=@HVN_PC_LIBDIR@
includedir=@HVN_PC_INCLUDEDIR@
module=${libdir}/libhvnKeys.so

Name: hvnkeys
Description: SSH key management component (Keys object, IKeys interface) and its platform layer
Version: @PROJECT_VERSION@
Cflags: -I${includedir}/hvnkeys
Libs: -L${libdir} -lhvnplatform
]=])
configure_file(${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hvnkeys.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
