#!/usr/bin/perl
# Writes the stop-word list of one language, UTF-8, one word a line in
# byte order (code point order is the same), from the system's
# Lingua::StopWords lists, which hand out character strings.
#   write_stopwords.pl LANGUAGE-CODE OUTPUT-FILE
use strict;
use warnings;
use Lingua::StopWords qw(getStopWords);

my ($lang, $out) = @ARGV;
die "usage: $0 language-code output-file\n" unless defined $out;
my $words = getStopWords($lang, 'UTF-8') or die "$0: no stop words for \"$lang\"\n";
open(my $fh, '>:encoding(UTF-8)', "$out.tmp") or die "$0: cannot write $out.tmp: $!\n";
print $fh "$_\n" for sort keys %$words;
close($fh) or die "$0: cannot write $out.tmp: $!\n";
rename("$out.tmp", $out) or die "$0: cannot rename $out.tmp: $!\n";
