#!/bin/sh
# update_catalogue.sh SOURCE_DIR: brings po/ja.po up to the texts the sources
# mark (new ones added with an empty msgstr for their Japanese, gone ones kept
# as obsolete "#~" entries), with msgmerge. `make po` runs it.
set -eu
source_dir=$(cd "$1" && pwd)
work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT
sh "$source_dir/po/check_catalogue.sh" "$source_dir" "$work_dir" >/dev/null 2>&1 || true
msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-wrap \
         "$source_dir/po/ja.po" "$work_dir/texts.pot"
msgfmt --statistics --output-file=/dev/null "$source_dir/po/ja.po"
