/*
 * The relation files of the old cluster put under the new cluster's
 * relations: each main file, its further segments and its free-space and
 * visibility-map forks, copied or hard-linked to the new file number. No
 * server runs meanwhile.
 *
 * Copies are made in this process (never through a shell), and each copied
 * file and each directory written into is flushed to disk before the tool
 * goes on, so that a crash after the upgrade reported success loses nothing.
 * Copy mode only reads the old cluster's files.
 */
#include "qx_upgrade.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

/* The catalog version from which a visibility-map fork is valid to carry over. */
#define VISIBILITY_MAP_CRASHSAFE_CAT_VER 201107031

// This is 409600 bytes, which copy_file takes from the heap once per file and reuses for each
// read.
#define COPY_BUF_SIZE (50 * 8192)

// Runs over all databases without being reset, so the number transfer_relfile hands to kill_point
// picks out one file of the whole run.
static int transferred_files = 0;

// Gives 1 on success and -1 on failure, with errno kept for the caller when a system call failed.
// Without force an existing target fails with EEXIST. With force it is opened but not truncated,
// so the tail of a longer old file would survive the copy; transfer_single_new_db removes the
// target beforehand. A failed copy leaves its partial target in place.
int copy_file(const char *srcfile, const char *dstfile, bool force)
{
    if (srcfile == nullptr || dstfile == nullptr || srcfile[0] == '\0' || dstfile[0] == '\0')
        return -1;
    int src_fd = open(srcfile, O_RDONLY, 0);
    if (src_fd < 0)
        return -1;
    int dest_fd = open(dstfile, O_RDWR | O_CREAT | (force ? 0 : O_EXCL), S_IRUSR | S_IWUSR);
    if (dest_fd < 0) {
        int save = errno;
        close(src_fd);
        errno = save;
        return -1;
    }
    char *buffer = static_cast<char *>(malloc(COPY_BUF_SIZE));
    if (buffer == nullptr) {
        close(src_fd);
        close(dest_fd);
        errno = ENOMEM;
        return -1;
    }
    int result = 1, save_errno = 0;
    for (;;) {
        ssize_t nbytes = read(src_fd, buffer, COPY_BUF_SIZE);
        if (nbytes < 0) {
            if (errno == EINTR)
                continue;
            save_errno = errno;
            result = -1;
            break;
        }
        if (nbytes == 0)
            break;
        // A short write, as on a full disk, may return a smaller count without setting errno.
        // Clearing it first lets the test below tell that case apart and report ENOSPC instead of
        // a stale error.
        errno = 0;
        ssize_t written = write(dest_fd, buffer, size_t(nbytes));
        if (written != nbytes) {
            save_errno = errno != 0 ? errno : ENOSPC;
            result = -1;
            break;
        }
    }
    /* The copy is complete only once it is on disk. */
    if (result == 1 && fsync(dest_fd) != 0) {
        save_errno = errno;
        result = -1;
    }
    free(buffer);
    close(src_fd);
    // Closing can report a delayed write error, so it counts as a failed copy too, but it must not
    // replace the first error already held in save_errno.
    if (close(dest_fd) != 0 && result == 1) {
        save_errno = errno;
        result = -1;
    }
    if (result < 0)
        errno = save_errno;
    return result;
}

// The empty string means success and anything else is the error text, the same convention as
// linkAndUpdateFile, so transfer_relfile treats both modes alike.
std::string copyAndUpdateFile(const char *old_file, const char *new_file)
{
    if (copy_file(old_file, new_file, true) == -1)
        return getErrorText(errno);
    return "";
}

// A hard link needs both names on one file system (EXDEV otherwise) and a free target name (EEXIST
// otherwise). Afterwards both clusters share the same file, so a write through the new name also
// changes what the old cluster sees.
std::string linkAndUpdateFile(const char *old_file, const char *new_file)
{
    if (link(old_file, new_file) != 0)
        return getErrorText(errno);
    return "";
}

// The names come back in the order readdir gives them, with "." and ".." included; neither can
// match the number patterns of relation_file_names.
std::vector<std::string> load_directory(const char *dirname)
{
    std::vector<std::string> names;
    names.reserve(64);
    DIR *dir = opendir(dirname);
    if (dir == nullptr)
        qx_log(QX_FATAL, "could not open directory \"%s\": %s\n", dirname, getErrorText(errno).c_str());
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each push_back, since an allocation may change it.
    errno = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != nullptr) {
        names.push_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        qx_log(QX_FATAL, "could not read directory \"%s\": %s\n", dirname, getErrorText(errno).c_str());
    closedir(dir);
    return names;
}

// Flushing a file does not by itself make its name durable; the directory entry made by the copy
// or link needs this separate flush.
void fsync_directory(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || fsync(fd) != 0) {
        int save = errno;
        if (fd >= 0)
            close(fd);
        qx_log(QX_FATAL, "could not flush directory \"%s\": %s\n", path.c_str(), getErrorText(save).c_str());
    }
    close(fd);
}

void transfer_relfile(const char *old_file, const char *new_file, const char *schema_name, const char *rel_name)
{
    if (user_opts.transfer_mode == TRANSFER_MODE_COPY) {
        qx_log(QX_VERBOSE, "copying \"%s\" to \"%s\"\n", old_file, new_file);
        std::string error = copyAndUpdateFile(old_file, new_file);
        if (!error.empty())
            qx_log(QX_FATAL, "error while copying relation \"%s.%s\" (\"%s\" to \"%s\"): %s\n", schema_name, rel_name,
                   old_file, new_file, error.c_str());
    } else {
        qx_log(QX_VERBOSE, "linking \"%s\" to \"%s\"\n", old_file, new_file);
        std::string error = linkAndUpdateFile(old_file, new_file);
        if (!error.empty())
            qx_log(QX_FATAL, "error while creating link for relation \"%s.%s\" (\"%s\" to \"%s\"): %s\n", schema_name,
                   rel_name, old_file, new_file, error.c_str());
    }
    // Counted before the kill point, so the first file is number 1 and the process stops after
    // that file is in place.
    transferred_files++;
    kill_point("transfer-file", transferred_files);
}

// Yields pairs of old and new path, the main file first and without looking it up in the listing.
// For old number 16384 and new number 16390, "16384_fsm" maps to "16390_fsm" and "16384.1" to
// "16390.1". The listing must be that of map.old_directory.
std::vector<std::pair<std::string, std::string>> relation_file_names(const RelFileMapping &map,
                                                                     const std::vector<std::string> &listing,
                                                                     bool with_forks, bool skip_vm)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::string old_node = std::to_string(map.old_file_node);
    std::string new_node = std::to_string(map.new_file_node);
    files.emplace_back(map.old_directory + "/" + old_node, map.new_directory + "/" + new_node);
    /* The patterns end in "_" and "." so that file number 12 never takes the files of 123. */
    if (with_forks) {
        std::string pattern = old_node + "_";
        for (const std::string &name : listing) {
            if (name.compare(0, pattern.size(), pattern) != 0)
                continue;
            size_t vm = name.find("_vm");
            if (skip_vm && vm != std::string::npos && vm + 3 == name.size())
                continue;
            // The suffix is kept from the first underscore on, so a further segment of a fork such
            // as "16384_fsm.1" is taken here, and the "." pass below does not match it again.
            files.emplace_back(map.old_directory + "/" + name, map.new_directory + "/" + new_node + name.substr(name.find('_')));
        }
    }
    std::string pattern = old_node + ".";
    for (const std::string &name : listing)
        if (name.compare(0, pattern.size(), pattern) == 0)
            files.emplace_back(map.old_directory + "/" + name, map.new_directory + "/" + new_node + name.substr(name.find('.')));
    return files;
}

void transfer_single_new_db(const std::vector<RelFileMapping> &maps)
{
    // The visibility map is left behind only when the upgrade crosses the threshold; with both
    // clusters on the same side of it the fork is carried over.
    bool vm_skip = old_cluster.control.catalog_version < VISIBILITY_MAP_CRASHSAFE_CAT_VER &&
                   new_cluster.control.catalog_version >= VISIBILITY_MAP_CRASHSAFE_CAT_VER;
    // For an old major version such as 803 no fork files are looked for, just the main file and
    // its "." segments.
    bool with_forks = GET_MAJOR_VERSION(old_cluster.server_version) >= 804;
    std::string last_directory;
    std::vector<std::string> listing;
    std::set<std::string> written_directories;
    for (const RelFileMapping &map : maps) {
        // One listing serves a run of consecutive maps with the same old directory. Maps that
        // alternate between directories would still work but read the directory again at each
        // change.
        if (map.old_directory != last_directory) {
            last_directory = map.old_directory;
            listing = load_directory(map.old_directory.c_str());
        }
        for (const auto &[old_file, new_file] : relation_file_names(map, listing, with_forks, vm_skip)) {
            // Padded and cut to 60 characters, so that after the carriage return a short path
            // fully covers a longer one before it.
            qx_log(QX_REPORT, "  %-60.60s\r", old_file.c_str());
            // Clears away the file the new cluster already has under this number: link would
            // refuse an existing name, and the copy does not truncate. A missing target is no
            // problem, so the result is not looked at.
            unlink(new_file.c_str());
            transfer_relfile(old_file.c_str(), new_file.c_str(), map.schema_name.c_str(), map.rel_name.c_str());
        }
        // Collected in a set so that each directory is flushed once, after all its files are in
        // place.
        written_directories.insert(map.new_directory);
    }
    for (const std::string &dir : written_directories)
        fsync_directory(dir);
}

// Walks both lists in step, so shared databases must stand in the same order in both. With old {a,
// c} and new {a, b, c}, "b" is passed over and "c" still found; with old {c, a} the search for "a"
// would start past the end and stop the run.
void transfer_all_new_dbs(const DatabaseList &old_db_arr, const DatabaseList &new_db_arr, const std::string &old_pgdata,
                          const std::string &new_pgdata)
{
    qx_log(QX_REPORT, "%s user relation files\n", user_opts.transfer_mode == TRANSFER_MODE_LINK ? "Linking" : "Copying");
    size_t new_pos = 0;
    for (const DatabaseEntry &old_db : old_db_arr) {
        const DatabaseEntry *new_db = nullptr;
        for (; new_pos < new_db_arr.size(); new_pos++)
            if (new_db_arr[new_pos].name == old_db.name) {
                new_db = &new_db_arr[new_pos];
                break;
            }
        if (new_db == nullptr)
            qx_log(QX_FATAL, "old database \"%s\" not found in the new cluster\n", old_db.name.c_str());
        new_pos++;
        std::vector<RelFileMapping> maps = gen_db_file_maps(old_db, *new_db, old_pgdata, new_pgdata);
        if (!maps.empty()) {
            print_maps(maps, new_db->name.c_str());
            transfer_single_new_db(maps);
        }
    }
    // The blank padding of 60 columns plus "ok" covers the 62 columns of the last progress line.
    prep_status(" ");
    check_ok();
}
