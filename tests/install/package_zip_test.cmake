# Builds the Windows zip from BUILD_DIR with PACKAGE_SCRIPT, checks that it
# holds exactly the program and its window's, their DLLs, plugins, licenses
# and portable marker in one folder named ZIP_NAME, that the program (OBJDUMP
# reads its imports) needs neither the widgets nor Qt Gui, and unpacks it into
# BUILD_DIR/package/unpacked.
execute_process(COMMAND bash ${PACKAGE_SCRIPT} ${BUILD_DIR} COMMAND_ERROR_IS_FATAL ANY)
set(zip ${BUILD_DIR}/package/${ZIP_NAME}.zip)

set(expected
    LICENSE.txt Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6Widgets.dll
    libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
    licenses/GPL-3.txt licenses/LGPL-3.txt licenses/Qt.txt licenses/README.txt
    licenses/gcc.txt licenses/mingw-w64.txt
    platforms/qwindows.dll portable styles/qwindowsvistastyle.dll tls/qschannelbackend.dll wardix.exe wardix-window.exe)
list(TRANSFORM expected PREPEND ${ZIP_NAME}/)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")  # folders
list(SORT entries)
list(SORT expected)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "The zip holds:\n  ${entries}\nnot:\n  ${expected}")
endif()

set(unpacked ${BUILD_DIR}/package/unpacked)
file(REMOVE_RECURSE ${unpacked})
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${unpacked})
file(READ ${unpacked}/${ZIP_NAME}/portable marker)
if(NOT marker MATCHES "Wardix keeps its files in this folder")
    message(FATAL_ERROR "portable: \"${marker}\"")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${unpacked}/${ZIP_NAME}/wardix.exe
    OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports MATCHES "Qt6Core.dll" OR imports MATCHES "Qt6(Widgets|Gui).dll")
    message(FATAL_ERROR "wardix.exe imports:\n  ${imports}")
endif()
