#!/usr/bin/perl
# Prints every entry of an index file as read by Perl's XBase::Index: one line per entry, the
# key hex-encoded, a tab, the record number. An .mdx file takes the tag name as second argument.
use strict;
use warnings;
use XBase::Index;

my ($file, $tag) = @ARGV;
my $index = defined $tag ? XBase::Index->new($file, 'tag' => $tag) : XBase::Index->new($file);
die XBase::Index->errstr unless $index;
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
    print unpack("H*", $key), "\t", $recno, "\n";
}
