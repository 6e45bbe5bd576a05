#!/bin/sh
# check_catalogue.sh SOURCE_DIR WORK_DIR
# Fails, naming each text, when a text the sources mark with Tr() or TrLater()
# has no Japanese in po/ja.po (missing, empty or fuzzy). Tests, benchmarks and
# fuzz targets are not sources of shown texts.
set -eu
source_dir=$1
work_dir=$2
mkdir -p "$work_dir"
cd "$source_dir"
find app platform report archive cli counting board review -type f \
     \( -name '*.cpp' -o -name '*.h' \) \
     ! -name '*_test.cpp' ! -name '*_perftest.cpp' ! -name '*_fuzz.cpp' \
     ! -path 'app/testing/*' | LC_ALL=C sort > "$work_dir/sources"
xgettext --from-code=UTF-8 --language=C++ --keyword= --keyword=Tr --keyword=TrLater \
         --force-po --no-wrap --sort-by-file --files-from="$work_dir/sources" \
         --output="$work_dir/texts.pot"
msgcmp po/ja.po "$work_dir/texts.pot"
echo "every marked text has its Japanese ($(grep -c '^msgid ' "$work_dir/texts.pot") texts, header included)"
