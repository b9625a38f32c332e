#!/bin/sh
# Fails, naming each file and line, when a C++ file of ours is not as clang-format leaves it.
# check_format.sh CLANG-FORMAT SOURCE-DIR
set -eu
clang_format=$1
cd "$2"
find app bench cli compare demangle fuzz gui image tests cmake -name '*.cpp' -o -name '*.h' |
    sort | xargs "$clang_format" --dry-run --Werror
