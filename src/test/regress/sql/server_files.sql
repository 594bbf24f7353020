--
-- server_files: reading files, file status and directory listings under the
-- data directory
--
SELECT qx_read_file('QX_VERSION') AS whole, qx_read_file('QX_VERSION', 0, 3) AS head,
       qx_read_file('QX_VERSION', -4, 4) AS last_four, qx_read_file('QX_VERSION', 1, 2) AS middle,
       length(qx_read_file('QX_VERSION', 0, 0)) AS none, length(qx_read_file('QX_VERSION', 1000, 5)) AS beyond;
SELECT qx_read_binary_file('QX_VERSION') AS whole, qx_read_binary_file('QX_VERSION', 2, 100) AS past_end,
       qx_read_binary_file('QX_VERSION', -2, 100) AS from_end;
-- Offset -10, length 10: the last ten bytes.
SELECT length(qx_read_binary_file('global/qx_control', -10, 10)) AS len,
       qx_read_binary_file('global/qx_control', -10, 10)
           = substring(qx_read_binary_file('global/qx_control') FROM length(qx_read_binary_file('global/qx_control')) - 9)
           AS last_ten;
-- A tidied name is the same file.
SELECT qx_read_file('./QX_VERSION') = qx_read_file('QX_VERSION') AS dot,
       qx_read_file('global//qx_filenode.map', 0, 0) = '' AS doubled_separator;

-- Lengths: negative refused, the largest value refused; an offset before the start cannot be sought.
SELECT qx_read_file('QX_VERSION', 0, -1);
SELECT qx_read_binary_file('QX_VERSION', 0, -1);
SELECT qx_read_file('QX_VERSION', 0, 1073741820);
SELECT qx_read_file('QX_VERSION', -100, 10);

-- Names: nothing above the data directory, no foreign absolute paths.
SELECT qx_read_file('../x');
SELECT qx_read_file('base/../../x');
SELECT qx_read_binary_file('..');
SELECT qx_read_file('/etc/passwd');
SELECT qx_read_file('/../x');
SELECT qx_read_file('no_such_file');
SELECT qx_stat_file('../x');
SELECT qx_ls_dir('/');

-- Bytes that are not valid in the database encoding read as bytea only.
SELECT length(qx_read_binary_file('global/qx_filenode.map')) > 0 AS binary_read;
SELECT length(qx_read_file('global/qx_filenode.map')) > 0;

-- File status: a directory, a file; no creation time.
SELECT size > 0 AS size, access IS NOT NULL AS access, modification <= now() AS modification,
       change IS NOT NULL AS change, creation, isdir
FROM qx_stat_file('base');
SELECT size, isdir, creation IS NULL AS no_creation FROM qx_stat_file('QX_VERSION');
SELECT qx_stat_file('no_such_file');

-- Listings never show "." or "..".
SELECT count(*) AS dots FROM qx_ls_dir('.') AS f WHERE f IN ('.', '..');
SELECT f FROM qx_ls_dir('.') AS f WHERE f IN ('QX_VERSION', 'base', 'global') ORDER BY f;
SELECT (SELECT oid FROM qx_database WHERE datname = current_database())::text IN (SELECT qx_ls_dir('base'))
    AS own_database_listed;
SELECT qx_ls_dir('no_such_dir');

-- A name too long or looping is the caller's input: 42809, like other wrong file types,
-- shown with the SQLSTATE by a second session of this program at verbose verbosity
-- (LOCATION lines left out); the looping name is a link to itself made for the test.
\setenv QXDATABASE :DBNAME
\! q="$(readlink /proc/$PPID/exe)"; d="$("$q" -X -A -t -q -c 'SHOW data_directory')"; ln -s qx_loop_test "$d/qx_loop_test"; printf '%s\n' "SELECT qx_stat_file(repeat('n', 300));" "SELECT qx_read_file(repeat('n', 300));" "SELECT qx_ls_dir(repeat('n', 300));" "SELECT qx_stat_file('qx_loop_test');" "SELECT qx_read_file('qx_loop_test');" "SELECT qx_ls_dir('qx_loop_test');" | "$q" -X -a -q -v VERBOSITY=verbose 2>&1 | sed -e '/^LOCATION:  /d' -e 's/n\{300\}/<300 n>/g'; rm -f "$d/qx_loop_test"
SELECT count(*) AS link_removed FROM qx_ls_dir('.') AS f WHERE f = 'qx_loop_test';
