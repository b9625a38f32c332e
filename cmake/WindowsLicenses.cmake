# The terms of everything the zip holds, beside it in licenses/: Tolvane's own, and Debian's
# copyright file of each package whose code it carries (Qt for Windows is built from the
# qt6-base source that the host's libqt6core6 comes from, LLVM's demangler from
# llvm-toolchain-14's, RapidJSON's headers from rapidjson-dev, the compiler's runtime that is linked in from the packages' own
# archives), with the full texts they point to in /usr/share/common-licenses, which a
# Windows machine does not have.
set(copyrights qt6-base=/usr/share/doc/libqt6core6/copyright
    rapidjson=/usr/share/doc/rapidjson-dev/copyright)
if(TARGET LLVM::Demangle)
    list(APPEND copyrights llvm-toolchain-14=/usr/share/doc/llvm-14-dev/copyright)
endif()
foreach(archive IN LISTS TOLVANE_RUNTIME_ARCHIVES)
    execute_process(COMMAND dpkg-query -S "${archive}" OUTPUT_VARIABLE owner
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    if(failed OR owner MATCHES "[ ,]")
        message(FATAL_ERROR "No one Debian package holds ${archive}")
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
