#!/usr/bin/env bash
# bench/run names each row of its "where the time goes" tables by a phrase
# for the row's trace point, from its table step_phrases ("name<TAB>phrase",
# "name (N)" for the Nth occurrence in a process), and stops when a trace
# point of a time line has none. This holds the table to the product
# without a run: each phrase names a trace point of app/ and java/ (the
# first string literal of TRACE, TRACE_FAILURE or TRACE_NAME), and each
# trace point that a start without the trace can pass has its phrase. The
# timing build's starts run without the trace, so a point is left out only
# where the code shows that it is passed with the trace alone:
#  - inside "if (trace_on ...)" (trace_on, or trace_on && more), or after
#    "if (!trace_on ...) return" (!trace_on, or !trace_on || more) in its
#    function;
#  - in a function that is named only there (called or taken), or only in
#    other such functions.
# Anything else, a point behind a test of its own that only a trace makes
# true among them, needs a phrase. Names every offence, exits 1 when there
# is one.
set -euo pipefail
source_tree=$1
cd "$source_tree"
shopt -s nullglob
sources=(app/*.h app/*.cpp java/*.h java/*.cpp)
((${#sources[@]} > 0)) || { echo "FAIL: no sources in app/ and java/ of $source_tree"; exit 1; }
[[ -f bench/run ]] || { echo "FAIL: no bench/run in $source_tree"; exit 1; }

perl -e '
  use strict;
  use warnings;
  my $failures = 0;
  sub fail { print "FAIL: $_[0]\n"; $failures++ }

  # The table: a single-quoted shell word, whose apostrophes are written
  # as the quote closed, an apostrophe in double quotes, and the quote opened.
  my $bench = shift @ARGV;
  open my $script, "<", $bench or die "$bench: $!";
  my $script_text = do { local $/; <$script> };
  close $script;
  my ($table) = $script_text =~ /^step_phrases=\x27((?:[^\x27]|\x27"\x27"\x27)*)\x27$/m;
  unless (defined $table) {
    print "FAIL: no table step_phrases=\x27name<TAB>phrase...\x27 in $bench\n";
    exit 1;
  }
  $table =~ s/\x27"\x27"\x27/\x27/g;
  my (%phrase_of, %phrased);
  for my $entry (split /\n/, $table) {
    my ($key, $phrase) = $entry =~ /^([^\t]+)\t(.*)$/;
    if (!defined $key || $phrase eq "") { fail "$bench: \"$entry\" is no line \"name<TAB>phrase\""; next }
    fail "$bench: \"$key\" has two phrases" if exists $phrase_of{$key};
    $phrase_of{$key} = $phrase;
    my ($name, $ordinal) = $key =~ /^(.*?)(?: \(([0-9]+)\))?$/;
    fail "$bench: \"$key\" counts from 2: the first occurrence is \"$name\"" if defined $ordinal && $ordinal < 2;
    push @{$phrased{$name}}, $key;
  }

  # The sources as the trace names test reads them: comments and
  # directives blanked, line breaks kept. A second copy blanks the string
  # and character literals as well, so that their braces and words do not
  # count as code.
  my (%text, %code, %points_of);
  my %point;    # name -> [file, offset]
  for my $file (@ARGV) {
    open my $in, "<", $file or die "$file: $!";
    my $text = do { local $/; <$in> };
    close $in;
    $text =~ s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)|//[^\n]*|/\*(.*?)\*/}
              {defined $1 ? $1 : defined $2 ? ($2 =~ tr/\n//cdr) : ""}gse;
    $text =~ s{^[ \t]*#(?:[^\n]*\\\n)*[^\n]*}{$& =~ tr/\n//cdr}gme;
    (my $code = $text) =~ s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)}{" " x length $1}ge;
    $text{$file} = $text;
    $code{$file} = $code;
    while ($text =~ /\b(?:TRACE|TRACE_FAILURE|TRACE_NAME)\s*\(\s*"([^"\\]*)"/g) {
      $point{$1} = [$file, $-[0]];
    }
  }
  my $line_of = sub { my ($file, $at) = @_; 1 + (substr($text{$file}, 0, $at) =~ tr/\n//) };
  fail "no trace point found in @ARGV" unless %point;

  # The end of the bracketed stretch that opens at $at ("(" or "{").
  my $closing = sub {
    my ($code, $at) = @_;
    my ($open, $close) = substr($code, $at, 1) eq "(" ? ("(", ")") : ("{", "}");
    my $depth = 0;
    for (my $i = $at; $i < length $code; $i++) {
      my $c = substr($code, $i, 1);
      $depth++ if $c eq $open;
      $depth-- if $c eq $close;
      return $i if $depth == 0;
    }
    return length $code;
  };
  # The end of the statement that begins at $at: its block, or its ";"
  # outside brackets.
  my $statement_end = sub {
    my ($code, $at) = @_;
    pos($code) = $at;
    $code =~ /\G\s*/g;
    my $from = pos($code);
    return $closing->($code, $from) if substr($code, $from, 1) eq "{";
    my $depth = 0;
    for (my $i = $from; $i < length $code; $i++) {
      my $c = substr($code, $i, 1);
      $depth++ if $c eq "(" || $c eq "{";
      $depth-- if $c eq ")" || $c eq "}";
      return $i if $c eq ";" && $depth == 0;
    }
    return length $code;
  };

  # Functions: a body at the top level whose head has a parameter list and
  # no "=" (an initialiser is no function).
  my (@functions, %guarded);    # guarded: file -> list of [from, to]
  for my $file (@ARGV) {
    my $code = $code{$file};
    my ($depth, $head_from) = (0, 0);
    for (my $i = 0; $i < length $code; $i++) {
      my $c = substr($code, $i, 1);
      if ($c eq "{" && $depth == 0) {
        my $head = substr($code, $head_from, $i - $head_from);
        my $end = $closing->($code, $i);
        if ($head !~ /=/ && $head =~ /(\w+)\s*\(/) {
          my $name = $1;
          push @functions, { name => $name, file => $file, from => $i, to => $end,
                             local => $head =~ /\bstatic\b/ ? 1 : 0 };
        }
        $i = $end;
        $head_from = $end + 1;
      } elsif ($c eq ";" && $depth == 0) {
        $head_from = $i + 1;
      }
    }
    # The stretches that run only with the trace on.
    while ($code =~ /\bif\s*\(/g) {
      my $open = $+[0] - 1;
      my $close = $closing->($code, $open);
      my $condition = substr($code, $open + 1, $close - $open - 1);
      if ($condition =~ /^\s*trace_on\s*(?:&&|$)/) {
        push @{$guarded{$file}}, [$close, $statement_end->($code, $close + 1)];
      } elsif ($condition =~ /^\s*!\s*trace_on\s*(?:\|\||$)/ && substr($code, $close + 1) =~ /^\s*\{?\s*return\b/) {
        my ($function) = grep { $_->{file} eq $file && $_->{from} < $open && $open < $_->{to} } @functions;
        push @{$guarded{$file}}, [$close, $function->{to}] if $function;
      }
      pos($code) = $open + 1;
    }
  }
  my $in_guard = sub {
    my ($file, $at, $trace_only) = @_;
    return 1 if grep { $_->[0] <= $at && $at <= $_->[1] } @{$guarded{$file} || []};
    return 1 if grep { $trace_only->{$_->{name}} && $_->{file} eq $file && $_->{from} <= $at && $at <= $_->{to} } @functions;
    return 0;
  };

  # A function runs with the trace alone when every mention of it inside
  # a function (a call, or its address taken) is in such a stretch or in
  # such a function; repeated until nothing changes. Its own mentions
  # (recursion) do not count; one with no mention at all stays unproven.
  my %trace_only;
  for (my $changed = 1; $changed;) {
    $changed = 0;
    FUNCTION: for my $function (@functions) {
      next if $trace_only{$function->{name}};
      my $mentions = 0;
      for my $file ($function->{local} ? ($function->{file}) : @ARGV) {
        my $code = $code{$file};
        while ($code =~ /\b\Q$function->{name}\E\b/g) {
          my $at = $-[0];
          my ($around) = grep { $_->{file} eq $file && $_->{from} < $at && $at < $_->{to} } @functions;
          next unless $around;    # a declaration
          next if $around == $function;
          $mentions++;
          next FUNCTION unless $in_guard->($file, $at, \%trace_only);
        }
      }
      next unless $mentions;
      $trace_only{$function->{name}} = 1;
      $changed = 1;
    }
  }

  for my $name (sort keys %phrased) {
    next if exists $point{$name};
    fail "$bench: a phrase for \"$_\", a trace point that app/ and java/ do not have" for @{$phrased{$name}};
  }
  my ($needed, @trace_alone) = (0);
  for my $name (sort keys %point) {
    my ($file, $at) = @{$point{$name}};
    if ($in_guard->($file, $at, \%trace_only)) { push @trace_alone, $name; next }
    $needed++;
    fail "$file:" . $line_of->($file, $at) . ": the trace point \"$name\" has no phrase in $bench\x27s step_phrases"
      unless $phrased{$name};
  }
  exit 1 if $failures;
  printf "bench phrases: %d phrases, each of a trace point of the product; %d trace points that a start without the trace can pass, each with its phrase; %d passed with the trace alone (%s)\n",
    scalar keys %phrase_of, $needed, scalar @trace_alone, join(", ", @trace_alone);
' bench/run "${sources[@]}"
