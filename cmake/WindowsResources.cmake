# What Windows shows of each program: the icon, made here from app/tolvane.svg; version
# information from the project's version; and a manifest (per-monitor DPI awareness, the
# UTF-8 code page, the Windows versions it knows, and Common Controls 6 for a window).
# windres compiles one .rc per program. tolvane_windows_program(TARGET DESCRIPTION) gives
# a program all three, and a command-line program its place in the greeting of
# tolvane-prompt.cmd, which opens a console with the programs' folder first on PATH.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(tolvane_windows_dir ${PROJECT_BINARY_DIR}/windows)
set(tolvane_icon ${tolvane_windows_dir}/tolvane.ico)
set(icon_svg ${PROJECT_SOURCE_DIR}/app/tolvane.svg)
# Explorer, the title bar and the taskbar pick among these at every scaling; 256 is kept as
# PNG, as Windows expects.
set(icon_sizes 16 20 24 32 40 48 64)
set(icon_commands)
set(icon_pngs)
foreach(size IN LISTS icon_sizes ITEMS 256)
    set(png ${tolvane_windows_dir}/icon-${size}.png)
    list(APPEND icon_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg})
    if(size EQUAL 256)
        list(APPEND icon_pngs -r ${png})
    else()
        list(APPEND icon_pngs ${png})
    endif()
endforeach()
add_custom_command(OUTPUT ${tolvane_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tolvane_windows_dir}
    ${icon_commands}
    COMMAND ${ICOTOOL} -c -o ${tolvane_icon} ${icon_pngs}
    DEPENDS ${icon_svg}
    COMMENT "Making tolvane.ico from tolvane.svg"
    VERBATIM)
add_custom_target(tolvane_icon DEPENDS ${tolvane_icon})

string(REPLACE "." "," version_commas "${PROJECT_VERSION}.0")
set(version_dots "${PROJECT_VERSION}.0")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright REGEX "^Copyright ")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence LIMIT_COUNT 1)

function(tolvane_windows_program name description)
    set(icon ${tolvane_icon})
    set(manifest ${tolvane_windows_dir}/${name}.manifest)
    set(rc ${tolvane_windows_dir}/${name}.rc)
    set(dependencies "")
    get_target_property(window ${name} WIN32_EXECUTABLE)
    if(NOT window)
        set_property(GLOBAL APPEND PROPERTY tolvane_console_programs ${name})
    endif()
    if(window)
        string(CONCAT dependencies
            "  <dependency>\n    <dependentAssembly>\n"
            "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\""
            " version=\"6.0.0.0\"\n          processorArchitecture=\"*\""
            " publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
            "    </dependentAssembly>\n  </dependency>\n")
    endif()
    set(dir ${PROJECT_SOURCE_DIR}/packaging/windows)
    configure_file(${dir}/program.manifest.in ${manifest} @ONLY)
    configure_file(${dir}/program.rc.in ${rc} @ONLY)
    target_sources(${name} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${tolvane_icon};${manifest}")
    add_dependencies(${name} tolvane_icon)
endfunction()

# Once every program is declared.
function(tolvane_windows_prompt)
    get_property(programs GLOBAL PROPERTY tolvane_console_programs)
    list(JOIN programs ", " console_programs)
    set(prompt ${tolvane_windows_dir}/tolvane-prompt.cmd)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tolvane-prompt.cmd.in ${prompt}
        @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${prompt} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
cmake_language(DEFER CALL tolvane_windows_prompt)
