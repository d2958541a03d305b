#!/usr/bin/perl
# Prints every record of a table as read by Perl's XBase module: one line per record, fields
# separated by tabs, each value hex-encoded (so tabs and newlines survive) or "-" when undefined.
use strict;
use warnings;
use XBase;

my $table = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($i);
    print join("\t", $deleted ? 1 : 0, map { defined $_ ? unpack("H*", $_) : "-" } @values), "\n";
}
