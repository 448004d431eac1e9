# The Windows zip, built by scripts/windows/package-zip.sh (cpack -G ZIP):
# wardix.exe and its window's wardix-window.exe with every DLL they and the
# Qt plugins load from outside Windows,
# the plugins, the licenses and a "portable" marker, so that unpacked
# anywhere it runs and keeps its files beside itself.
install(TARGETS wardix wardix-window RUNTIME DESTINATION .)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)
# TLS for the webhook through Windows' own schannel and certificate store.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QSchannelBackendPlugin LIBRARY DESTINATION tls)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
file(WRITE ${PROJECT_BINARY_DIR}/portable
    "While this file is here, Wardix keeps its files in this folder.\r\n")
install(FILES ${PROJECT_BINARY_DIR}/portable DESTINATION .)

# Where the compiler keeps its own runtime DLLs (libstdc++, libgcc, winpthread).
set(runtime_dirs)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(REAL_PATH ${dll_path} dll_path)
    get_filename_component(dll_dir ${dll_path} DIRECTORY)
    list(APPEND runtime_dirs ${dll_dir})
endforeach()
list(REMOVE_DUPLICATES runtime_dirs)

install(CODE "
    set(wardix_binaries \"$<TARGET_FILE:wardix>\" \"$<TARGET_FILE:wardix-window>\"
        \"$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>\" \"$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>\"
        \"$<TARGET_FILE:Qt6::QSchannelBackendPlugin>\")
    set(wardix_dll_dirs \"$<TARGET_FILE_DIR:Qt6::Core>\" ${runtime_dirs})
    set(wardix_objdump \"${CMAKE_OBJDUMP}\")
    set(wardix_strip \"${CMAKE_STRIP}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallWindowsDlls.cmake)

# The terms of the DLLs that come with it, as Debian ships them for the
# packages they are built from, with the license texts those refer to.
execute_process(COMMAND dpkg-query -W -f=\${source:Version} qt6-base-dev
    OUTPUT_VARIABLE qt_source_version COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/dist/windows/licenses.txt.in ${PROJECT_BINARY_DIR}/licenses.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/licenses.txt DESTINATION licenses RENAME README.txt)
install(FILES /usr/share/doc/qt6-base-dev/copyright DESTINATION licenses RENAME Qt.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses RENAME gcc.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses RENAME mingw-w64.txt)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME LGPL-3.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wardix)
set(CPACK_PACKAGE_VENDOR "The Wardix developers")
set(CPACK_PACKAGE_FILE_NAME wardix-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
include(CPack)
