status 0
stdout 855
oidmap helps examining the file structure used by Corvex.

Usage:
  oidmap [OPTION]...

Options:
  -d DBNAME      database to connect to
  -f FILENODE    show info for table with given file node
  -H HOSTNAME    database server host or socket directory
  -i             show indexes and sequences too
  -o OID         show info for table with given OID
  -p PORT        database server port number
  -q             quiet (don't show headers)
  -s             show all tablespaces
  -S             show system objects too
  -t TABLE       show info for named table
  -U NAME        connect as specified database user
  -x             extended (show additional columns)
  -h, --help     show this help, then exit
  -V, --version  output version information, then exit

The default action is to show all database OIDs.

Report bugs to the Corvex developers.

stderr 0

