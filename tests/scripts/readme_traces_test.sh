#!/usr/bin/env bash
# What README.md shows of the start trace is what the product writes: each
# trace point name that it shows, in brackets ("[child.created]") or as a
# name in backquotes ("`jvm.jar-missing`"), is the name of a trace point of
# the product (the first string literal of TRACE and TRACE_FAILURE in
# app/ and java/). And each example trace of it reads as one
# real start: in each process the clock never runs backwards, and a
# launcher child was created (its clock less its own milliseconds) while
# its supervisor created it, between that supervisor's child.command-line
# and its child.created (to the millisecond that both round to). Names every
# offence and exits 1 when there is one.
#   readme_traces_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
cd "$source_dir"
shopt -s nullglob
sources=(app/*.h app/*.cpp java/*.h java/*.cpp)
((${#sources[@]} > 0)) || { echo "FAIL: no sources in app/ and java/ of $source_dir"; exit 1; }
[[ -f README.md ]] || { echo "FAIL: no README.md in $source_dir"; exit 1; }

perl -e '
  use strict;
  use warnings;
  my $name_form = qr/[a-z][a-z0-9]*(?:-[a-z0-9]+)*(?:\.[a-z][a-z0-9]*(?:-[a-z0-9]+)*)+/;
  my ($readme, @sources) = @ARGV;
  my ($failures, %product, %area) = (0);
  sub fail { print "FAIL: $_[0]\n"; $failures++ }
  sub clock { my $ms = shift; sprintf "%02d:%02d:%02d.%03d", $ms / 3600000, $ms / 60000 % 60, $ms / 1000 % 60, $ms % 1000 }
  # The product'"'"'s names, comments taken out.
  for my $file (@sources) {
    open my $in, "<", $file or die "$file: $!";
    local $/;
    my $text = <$in>;
    $text =~ s{("(?:\\.|[^"\\\n])*")|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : ""}gse;
    while ($text =~ /\b(?:TRACE|TRACE_FAILURE)\s*\(\s*"([^"\\]*)"\s*,/g) {
      $product{$1} = 1;
      (my $first = $1) =~ s/\..*//;
      $area{$first} = 1;
    }
  }
  fail "no trace point found in the sources" unless %product;
  open my $in, "<:encoding(UTF-8)", $readme or die "$readme: $!";
  my @lines = <$in>;
  close $in;
  # The names the README shows: in brackets anywhere; in backquotes where
  # the first word is an area of the product'"'"'s names and the name is no
  # file (`jvm.dll`, `java.exe`).
  my %shown;
  for my $n (0 .. $#lines) {
    my $line = $lines[$n];
    while ($line =~ /\[($name_form)\]/g) { push @{ $shown{$1} }, $n + 1 }
    while ($line =~ /`($name_form)`/g) {
      my $name = $1;
      (my $first = $name) =~ s/\..*//;
      push @{ $shown{$name} }, $n + 1 if $area{$first} && $name !~ /\.(?:dll|exe)$/;
    }
  }
  fail "the README shows no trace point name" unless %shown;
  for my $name (sort keys %shown) {
    fail "README.md:" . join(",", @{ $shown{$name} }) . ": [$name] is the name of no trace point of the product"
      unless $product{$name};
  }
  # The example traces: the lines of the trace form in code blocks.
  my ($in_block, $block_start, @block) = (0);
  my $check = sub {
    my ($start, @trace) = @_;
    my (%last_clock, %process_of, %created, @commanded, %launchers, $processes);
    for my $entry (@trace) {
      my ($n, $clock, $own, $role, $id, $name, $text) = @$entry;
      my $key = "$role $id";
      $process_of{$key} = ++$processes if $name eq "entry.started" || !exists $process_of{$key};
      my $p = $process_of{$key};
      fail "README.md:$n: the clock of $key runs backwards" if defined $last_clock{$p} && $clock < $last_clock{$p};
      $last_clock{$p} = $clock;
      # A supervisor'"'"'s child: created between these two lines of its.
      if ($role eq "supervisor" && $name =~ /^child\.command-line/) { $commanded[$p] = $clock }
      if ($role eq "supervisor" && $name eq "child.created" && $text =~ /launcher child (\d+) created/) {
        push @{ $created{$1} }, [ $commanded[$p] // $clock, $clock, $n ];
      }
      if ($role eq "launcher" && $name eq "entry.started") {
        my $made = shift @{ $created{$id} // [] };
        if (!$made) {
          fail "README.md:$n: launcher $id has no child.created line of a supervisor before it";
        } elsif ($clock - $own < $made->[0] - 2 || $clock - $own > $made->[1] + 2) {
          fail sprintf("README.md:%d: launcher %s was created at %s by its clock, not while the supervisor of line %d created it (%s to %s)",
                       $n, $id, clock($clock - $own), $made->[2], clock($made->[0]), clock($made->[1]));
        }
      }
    }
    return scalar @trace;
  };
  my $traces = 0;
  for my $n (0 .. $#lines) {
    if ($lines[$n] =~ /^```/) {
      if ($in_block && @block) { $traces++; $check->($block_start, @block) }
      $in_block = !$in_block; @block = (); $block_start = $n + 1;
      next;
    }
    next unless $in_block;
    if ($lines[$n] =~ /^(\d\d):(\d\d):(\d\d)\.(\d\d\d) (\d+) (supervisor|launcher) (\d+) \[([^]]+)\] ?(.*)$/) {
      push @block, [ $n + 1, (($1 * 60 + $2) * 60 + $3) * 1000 + $4, $5, $6, $7, $8, $9 ];
    }
  }
  fail "the README holds no example trace" unless $traces;
  exit 1 if $failures;
  my $counted = sub { "$_[0] " . ($_[0] == 1 ? $_[1] : $_[2]) };
  print "README traces: ", $counted->(scalar(keys %shown), "name", "names"), " shown, each a trace point of the product; ",
    $counted->($traces, "example trace", "example traces"), ", each one start\n";
' README.md "${sources[@]}"
