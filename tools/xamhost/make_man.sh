#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make_man.sh XAMHOST HELP2MAN VERSION OUT: the manual page xamhost.1 from
# the program's own help, so that it never drifts from it. help2man reads
# `xamhost --help` for the synopsis and the options; a section COMMANDS
# adds the help of every command (and of the subcommands of config and
# cred) as `xamhost help COMMAND` prints it.
set -eu
xamhost=$1 help2man=$2 version=$3 out=$4
include=$out.h2m

# The names under "Subcommands:" of a help text on stdin.
commands() {
  awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1; next } on { exit }'
}

# One command's help as a roff subsection, as it is printed (no filling).
section() {
  printf '.SS "xamhost %s"\n.nf\n' "$*"
  "$xamhost" help "$@" | sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/"
  printf '.fi\n'
}

{
  printf '[COMMANDS]\n'
  for c in $("$xamhost" --help | commands); do
    [ "$c" = help ] && continue
    section "$c"
    for s in $("$xamhost" help "$c" | commands); do
      section "$c" "$s"
    done
  done
  printf '[SEE ALSO]\nThe README of tgwhttp, and the sample collections samples/webdocs and\n'
  printf 'samples/local with their commented tgwhttp.cfg.\n'
} >"$include"

"$help2man" --no-info --section=1 --version-string="$version" \
  --name="load and drive the tgwhttp plug-in as a host does" \
  --include="$include" --output="$out" "$xamhost"
rm -f "$include"
