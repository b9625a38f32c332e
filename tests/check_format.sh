#!/bin/sh
# Fails, naming each file and line, when a C++ file of ours is not as clang-format leaves it.
# check_format.sh CLANG-FORMAT SOURCE-DIR
set -eu
clang_format=$1
cd "$2"
# Every folder of ours, so that a new one is checked without a word.
find . -path ./.git -prune -o -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) \
    -print | sort | xargs "$clang_format" --dry-run --Werror
