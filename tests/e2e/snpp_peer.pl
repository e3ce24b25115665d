#!/usr/bin/perl
# snpp_peer.pl: an SNPP server for the tests that nobody here wrote: the one
# of Debian's libnet-snpp-perl (Net::SNPP::Server), with a little around it.
# It listens on a loopback port, answers 550 at PAGE for the pager ids given
# on the command line, appends each page it takes to a file as a JSON line
# {"pager":...,"text":...}, and stops after a bounded time or on SIGTERM.
#
#   snpp_peer.pl --record FILE [--port N] [--seconds S] [REFUSED_ID]...
#
# Port 0 (the default) takes a free one; the first line on standard output
# says which: "listening on 127.0.0.1:PORT". Each connection is served by a
# child process (the library's way), which is bounded by the same deadline.
use strict;
use warnings;

use Fcntl qw(:flock);
use Getopt::Long;
use IO::Select;
use JSON::PP;
use Net::SNPP::Server;
use POSIX ":sys_wait_h";
use Socket;

my ($port, $record, $seconds) = (0, undef, 60);
GetOptions('port=i' => \$port, 'record=s' => \$record, 'seconds=i' => \$seconds)
    && defined $record && $seconds > 0
    or die "usage: $0 --record FILE [--port N] [--seconds S] [REFUSED_ID]...\n";
my %refused = map { $_ => 1 } @ARGV;
my $deadline = time + $seconds;

my $server = Net::SNPP::Server->new(Port => $port, BindTo => '127.0.0.1');
my ($bound) = sockaddr_in(getsockname($server->socket));

# Any id but the refused ones: the library's own check wants seven digits.
$server->callback('validate_pager_id', sub {
    my ($id) = @_;
    return undef if !defined $id || $id eq '' || $refused{$id};
    return $id;
});

# One line per pager of a SEND. DATA's text ends in the line end before the
# ".", which is not part of the message (the library also folds runs of line
# ends, so a blank line in a DATA text is not kept). A record that cannot be written
# answers 554.
my $json = JSON::PP->new->canonical;
$server->callback('process_page', sub {
    my ($pager, $page, $results) = @_;
    (my $text = $page->{mess}) =~ s/\n\z//;
    open(my $fh, '>>', $record) or return 0;
    flock($fh, LOCK_EX);
    print $fh $json->encode({ pager => $pager->[0], text => $text }), "\n";
    close($fh) or return 0;
    push @$results, [ $pager, $page ];
    return 1;
});
$server->callback('write_log', sub { });

my $stop = 0;
$SIG{TERM} = $SIG{INT} = sub { $stop = 1 };
$| = 1;
print "listening on 127.0.0.1:$bound\n";

my %children;
my $select = IO::Select->new($server->socket);
while (!$stop && time < $deadline) {
    while ((my $pid = waitpid(-1, WNOHANG)) > 0) { delete $children{$pid} }
    next unless $select->can_read(0.2);    # wakes for the stop flag and the deadline
    my $client = $server->client();
    my $pid = fork();
    die "fork: $!\n" unless defined $pid;
    if ($pid == 0) {
        $SIG{TERM} = $SIG{INT} = 'DEFAULT';
        alarm(($deadline - time) > 0 ? $deadline - time : 1);    # SIGALRM ends the child
        $server->handle_client($client);
        exit 0;
    }
    $children{$pid} = 1;
    close($client);
}
kill 'TERM', keys %children;
waitpid($_, 0) for keys %children;
exit 0;
