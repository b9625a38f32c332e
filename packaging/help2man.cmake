# A program's manual page from its --help, made at build time: help2man is looked for then,
# so a build configured before it was installed still makes every page, and a build
# without it stops with what to install instead of installing fewer pages.
#   cmake -DPROGRAM=... -DINCLUDE=....h2m -DOUTPUT=....1 [-DHELP2MAN=...] -P help2man.cmake
set(help2man "${HELP2MAN}")
if(NOT EXISTS "${help2man}")
    find_program(help2man help2man)
endif()
get_filename_component(name "${PROGRAM}" NAME_WE)
if(NOT help2man)
    message(FATAL_ERROR "help2man is not installed, and it makes the manual page ${name}(1) "
        "from the program's --help. Install it (on Debian: apt-get install help2man), then "
        "build again.")
endif()
execute_process(
    COMMAND "${help2man}" --no-info --section=1 "--include=${INCLUDE}" "--output=${OUTPUT}.tmp"
            "${PROGRAM}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}.tmp")
    message(FATAL_ERROR "help2man could not make ${name}(1): ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
