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
