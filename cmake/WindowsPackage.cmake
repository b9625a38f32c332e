# The Windows zip: the programs with the Qt DLLs and plugins and the compiler's runtime DLLs
# beside them. Qt's deployment tool is only built on Windows hosts, so the pieces are named
# here. Configure with CMAKE_INSTALL_BINDIR=. for a flat folder.
include(GNUInstallDirs)

install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

if(MINGW)
    set(runtime_dlls)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${dll}")
        endif()
        file(REAL_PATH "${path}" path)
        list(APPEND runtime_dlls ${path})
    endforeach()
    set(TOLVANE_RUNTIME_DLLS ${runtime_dlls} CACHE INTERNAL "The compiler's runtime DLLs")
    install(FILES ${runtime_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The terms of everything the zip holds, beside it in licenses/: Tolvane's own, and Debian's
# copyright file of each package whose code it carries (Qt for Windows is built from the
# qt6-base source that the host's libqt6core6 comes from, LLVM's demangler from
# llvm-toolchain-14's, the runtime DLLs are the packages' own files), with the full texts
# they point to in /usr/share/common-licenses, which a Windows machine does not have.
set(copyrights qt6-base=/usr/share/doc/libqt6core6/copyright)
if(TARGET LLVM::Demangle)
    list(APPEND copyrights llvm-toolchain-14=/usr/share/doc/llvm-14-dev/copyright)
endif()
foreach(dll IN LISTS TOLVANE_RUNTIME_DLLS)
    execute_process(COMMAND dpkg-query -S "${dll}" OUTPUT_VARIABLE owner
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    if(failed OR owner MATCHES "[ ,]")
        message(FATAL_ERROR "No one Debian package holds ${dll}")
    endif()
    list(APPEND copyrights ${owner}=/usr/share/doc/${owner}/copyright)
endforeach()
list(REMOVE_DUPLICATES copyrights)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR}/licenses
    RENAME tolvane.txt)
set(common_licenses)
foreach(entry IN LISTS copyrights)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is missing: the zip cannot say the terms of ${name}")
    endif()
    install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_BINDIR}/licenses RENAME ${name}.txt)
    file(READ "${file}" text)
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" named "${text}")
    list(APPEND common_licenses ${named})
endforeach()
list(REMOVE_DUPLICATES common_licenses)
foreach(file IN LISTS common_licenses)
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        get_filename_component(name "${file}" NAME)
        file(REAL_PATH "${file}" file) # "GPL" is a link to the newest GPL
        install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_BINDIR}/licenses/common
            RENAME ${name}.txt)
    endif()
endforeach()

# Debian's runtime DLLs keep their debugging sections (libstdc++ alone is 23 MB with them).
install(CODE "set(tolvane_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
        foreach(dll IN LISTS dlls)
            execute_process(COMMAND "${tolvane_strip}" --strip-unneeded "${dll}"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_FILE_NAME tolvane-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
string(TOLOWER "${CPACK_PACKAGE_FILE_NAME}" CPACK_PACKAGE_FILE_NAME)
set(CPACK_STRIP_FILES ON)
include(CPack)
