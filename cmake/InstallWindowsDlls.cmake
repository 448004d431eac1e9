# Installs, stripped, every DLL that the given binaries load, directly or
# through another such DLL, from the given folders. A DLL found in none of
# them is Windows' own. File names are matched as written in the import
# tables (CMake's own walk lowercases them, which misses Qt6Core.dll on a
# case-sensitive file system).
#
# Expects: wardix_binaries, wardix_dll_dirs, wardix_objdump, wardix_strip.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST); install scripts start with old policies
set(queue ${wardix_binaries})
set(seen)
while(queue)
    list(POP_FRONT queue binary)
    execute_process(COMMAND ${wardix_objdump} -p ${binary}
        OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REPLACE "DLL Name: " "" name "${import}")
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${key})
        foreach(dir IN LISTS wardix_dll_dirs)
            if(EXISTS "${dir}/${name}")
                file(INSTALL "${dir}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}")
                execute_process(COMMAND ${wardix_strip} --strip-unneeded "${CMAKE_INSTALL_PREFIX}/${name}"
                    COMMAND_ERROR_IS_FATAL ANY)
                list(APPEND queue "${dir}/${name}")
                break()
            endif()
        endforeach()
    endforeach()
endwhile()
