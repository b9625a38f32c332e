# The Windows zip: the programs with the Qt DLLs and plugins beside them. Qt's deployment tool is only built on Windows hosts, so the pieces are named
# here. Configure with CMAKE_INSTALL_BINDIR=. for a flat folder.
include(GNUInstallDirs)

install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

# The compiler's runtime is linked into each program and DLL (-static), so no DLL of it
# ships; the archives it came from name the packages whose terms the zip must carry.
if(MINGW)
    set(runtime_archives)
    foreach(archive libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${archive}")
        endif()
        file(REAL_PATH "${path}" path)
        list(APPEND runtime_archives ${path})
    endforeach()
    set(TOLVANE_RUNTIME_ARCHIVES ${runtime_archives} CACHE INTERNAL
        "The compiler's runtime, linked in")
endif()

# Qt's DLLs carry symbols that the programs' link does not need.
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
