# Link options of the tool, the module and the platform library, chosen for start-up time
# (measured side by side in bench/README.md, "Start-up").
option(HVN_PLATFORM_EXPORT_MAP "Export only the platform's API and its hvn:: helpers" ON)
option(HVN_STATIC_CXX_RUNTIME "Link the C++ runtime into the tool, the module and the platform" ON)

if(HVN_PLATFORM_EXPORT_MAP)
  target_link_options(hvnplatform PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/exports.map")
  set_property(TARGET hvnplatform APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/exports.map)
endif()
# Loading and relocating libstdc++ was most of the start-up above the libcrypto floor. Each of
# the three keeps its copy private (--exclude-libs), so nothing resolves into another's copy.
# The sanitizer runtimes intercept the shared C++ runtime, so that build keeps it.
if(HVN_STATIC_CXX_RUNTIME AND NOT HVN_SANITIZE)
  foreach(target IN ITEMS hvnkeys hvnKeys hvnplatform)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
      -Wl,--exclude-libs,libstdc++.a:libsupc++.a:libgcc.a:libgcc_eh.a)
  endforeach()
endif()
