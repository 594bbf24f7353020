status 0
stdout 1943
qx_upgrade upgrades a Corvex cluster to a different major version.

Usage:
  qx_upgrade [OPTION]...

Options:
  -b, --old-bindir=OLDBINDIR    old cluster executable directory
  -B, --new-bindir=NEWBINDIR    new cluster executable directory
  -c, --check                   check clusters only, don't change any data
  -d, --old-datadir=OLDDATADIR  old cluster data directory
  -D, --new-datadir=NEWDATADIR  new cluster data directory
  -k, --link                    link instead of copying files to new cluster
  -o, --old-options=OPTIONS     old cluster options to pass to the server
  -O, --new-options=OPTIONS     new cluster options to pass to the server
  -p, --old-port=OLDPORT        old cluster port number (default 50432)
  -P, --new-port=NEWPORT        new cluster port number (default 50432)
  -r, --retain                  retain SQL and log files after success
  -u, --user=NAME               cluster superuser (default "corvex")
  -v, --verbose                 enable verbose internal logging
  -V, --version                 display version information, then exit
  -?, -h, --help                show this help, then exit

Before running qx_upgrade you must:
  create a new database cluster (using the new version of mkcluster)
  shutdown the qxmaster servicing the old cluster
  shutdown the qxmaster servicing the new cluster

When you run qx_upgrade, you must provide the following information:
  the data directory for the old cluster  (-d OLDDATADIR)
  the data directory for the new cluster  (-D NEWDATADIR)
  the "bin" directory for the old version (-b OLDBINDIR)
  the "bin" directory for the new version (-B NEWBINDIR)

For example:
  qx_upgrade -d oldCluster/data -D newCluster/data -b oldCluster/bin -B newCluster/bin
or
  $ export QXDATAOLD=oldCluster/data
  $ export QXDATANEW=newCluster/data
  $ export QXBINOLD=oldCluster/bin
  $ export QXBINNEW=newCluster/bin
  $ qx_upgrade

Report bugs to the Corvex developers.

stderr 0

