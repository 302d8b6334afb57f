#!/usr/bin/env bash
# Every trace point of the product (TRACE and TRACE_FAILURE in
# app/ and java/) begins with its name, a string literal of lower-case words
# joined by dots and dashes with at least one dot ("attempt.jvm-absent"),
# and no two trace points share a name: the tests and the benchmark find a
# step by it. Nothing else writes a trace line: trace_line is called by
# the macros alone. Names every offence with its file and
# line, and exits 1 when there is one.
set -euo pipefail
source_tree=$1
cd "$source_tree"
shopt -s nullglob
sources=(app/*.h app/*.cpp java/*.h java/*.cpp)
((${#sources[@]} > 0)) || { echo "FAIL: no sources in app/ and java/ of $source_tree"; exit 1; }

perl -e '
  use strict;
  use warnings;
  my $name_form = qr/^[a-z][a-z0-9]*(?:-[a-z0-9]+)*(?:\.[a-z][a-z0-9]*(?:-[a-z0-9]+)*)+$/;
  my (%where, $points, $failures);
  sub fail { print "FAIL: $_[0]\n"; $failures++ }
  for my $file (@ARGV) {
    open my $in, "<", $file or die "$file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    # Comments become blanks (their line breaks stay, for the line numbers);
    # string and character literals stay as they are.
    $text =~ s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)|//[^\n]*|/\*(.*?)\*/}
              {defined $1 ? $1 : defined $2 ? ($2 =~ tr/\n//cdr) : ""}gse;
    # The macros themselves: a directive with its continued lines.
    $text =~ s{^[ \t]*#(?:[^\n]*\\\n)*[^\n]*}{$& =~ tr/\n//cdr}gme;
    my $line_of = sub { 1 + (substr($text, 0, $_[0]) =~ tr/\n//) };
    while ($text =~ /\b(TRACE|TRACE_FAILURE)\s*\(\s*/g) {
      my ($macro, $at, $after) = ($1, $-[0], $+[0]);
      $points++;
      my $place = "$file:" . $line_of->($at);
      pos($text) = $after;
      unless ($text =~ /\G"([^"\\]*)"\s*,/g) {
        fail "$place: $macro without a name: its first argument must be the name, a string literal";
        pos($text) = $after;
        next;
      }
      my $name = $1;
      if ($name !~ $name_form) {
        fail "$place: \"$name\" is no name of lower-case words joined by dots and dashes, with at least one dot";
      } elsif (exists $where{$name}) {
        fail "$place: \"$name\" is the name of the trace point at $where{$name} too";
      } else {
        $where{$name} = $place;
      }
    }
    next if $file eq "app/trace.cpp";
    # A call, not the declaration.
    while ($text =~ /(?<!void )\b(trace_line)\s*\(/g) {
      fail "$file:" . $line_of->($-[0]) . ": $1 called outside the trace macros: a line without its trace point\x27s name";
    }
  }
  fail "no trace point found in @ARGV" unless $points;
  exit 1 if $failures;
  print "trace names: $points trace points, each with a name of its own\n";
' "${sources[@]}"
