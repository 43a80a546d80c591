/* SPDX-License-Identifier: MIT */
/* A FUSE file system of the tests' own: the files of a backing directory,
 * passed through, except for the faults asked for, which the kernel then
 * reports to the program under test as any sick disk's would:
 *
 *     FAULTY_FS_FAIL=fsync,listxattr,getxattr faulty_fs BACKING MOUNTPOINT
 *
 *   fsync      every fsync and fdatasync of a file fails with EIO
 *   dirsync    every fsync of a directory fails with EIO (a file's still works)
 *   flush      every close of a file that was written fails with EIO (after
 *              closing it), as a write-back error told at the close
 *   quota      a file takes no more than 64 KiB of data: the writes past
 *              that are taken and dropped, and its next fsync or close
 *              fails with EDQUOT, as a full quota on an NFS server is told
 *              to the client only then
 *   lose       as quota, but nothing ever says so: the data past 64 KiB is
 *              lost without a word, as a broken server's would be
 *   flock      flock(2) fails with ENOLCK, as on NFS without a lock manager
 *   slow       every write takes 50 ms, as over a slow network
 *   listxattr  listing a file's extended attributes fails with EIO
 *   getxattr   reading a user.* attribute fails with EIO (the kernel's own
 *              reads, such as of security.capability, still work)
 *
 * It runs in the foreground until unmounted.  Attributes and names are not
 * cached, so that what the test puts in the backing directory shows at once. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static int backing = -1;
static int fail_fsync, fail_dirsync, fail_flush, fail_quota, lose_silently, fail_flock, slow_writes, fail_listxattr, fail_getxattr;

/* The quota of a file's data, and the descriptors (of the backing files)
 * that have had writes dropped past it, whose next sync or close says so. */
enum { quota_bytes = 64 << 10, max_fds = 1024 };
static char over_quota[max_fds];
static char written[max_fds];

/* The backing path of `path`, relative to the backing directory. */
static const char* rel(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? "." : path;
}

/* The backing file by a name that the path-based attribute calls take. */
static void proc_path(const char* path, char* out, size_t size) {
    snprintf(out, size, "/proc/self/fd/%d/%s", backing, rel(path));
}

static int result(int r) { return r < 0 ? -errno : r; }

static void* on_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int on_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fstat((int)fi->fh, st));
    return result(fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int on_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    const int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return -errno;
    }
    for (struct dirent* e; (e = readdir(dir)) != NULL;) fill(buf, e->d_name, NULL, 0, 0);
    closedir(dir);
    return 0;
}

static int on_open(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(backing, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int on_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = openat(backing, rel(path), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    const struct fuse_context* who = fuse_get_context();
    if (fchown(fd, who->uid, who->gid) != 0) {
    }
    fi->fh = (uint64_t)fd;
    return 0;
}

static int on_read(const char* path, char* buf, size_t size, off_t at, struct fuse_file_info* fi) {
    (void)path;
    return result((int)pread((int)fi->fh, buf, size, at));
}

static int on_write(const char* path, const char* buf, size_t size, off_t at,
                    struct fuse_file_info* fi) {
    (void)path;
    const int fd = (int)fi->fh;
    if (fd < max_fds) written[fd] = 1;
    if (slow_writes) usleep(50000);
    if ((fail_quota || lose_silently) && at + (off_t)size > quota_bytes) {
        if (fail_quota && fd < max_fds) over_quota[fd] = 1;
        const size_t room = at < quota_bytes ? (size_t)(quota_bytes - at) : 0;
        if (room > 0 && pwrite(fd, buf, room, at) < 0) return -errno;
        return (int)size; /* taken, as a client's cache takes it */
    }
    return result((int)pwrite(fd, buf, size, at));
}

/* The error that a sync or a close of `fd` reports late, once. */
static int late_error(int fd) {
    if (fd < max_fds && over_quota[fd]) {
        over_quota[fd] = 0;
        return -EDQUOT;
    }
    return 0;
}

static int on_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    const int fd = (int)fi->fh;
    if (fail_flush && fd < max_fds && written[fd]) return -EIO;
    return late_error(fd);
}

static int on_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    const int fd = (int)fi->fh;
    if (fd < max_fds) written[fd] = over_quota[fd] = 0;
    close(fd);
    return 0;
}

static int on_fsync(const char* path, int data_only, struct fuse_file_info* fi) {
    (void)path;
    if (fail_fsync) return -EIO;
    if (late_error((int)fi->fh) != 0) return -EDQUOT;
    return result(data_only ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int on_fsyncdir(const char* path, int data_only, struct fuse_file_info* fi) {
    (void)data_only;
    (void)fi;
    if (fail_dirsync) return -EIO;
    const int dir = openat(backing, rel(path), O_RDONLY | O_DIRECTORY);
    if (dir < 0) return -errno;
    const int r = result(fsync(dir));
    close(dir);
    return r;
}

static int on_flock(const char* path, struct fuse_file_info* fi, int op) {
    (void)path, (void)fi, (void)op;
    return -ENOLCK;
}

static int on_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return result(renameat(backing, rel(from), backing, rel(to)));
}

static int on_unlink(const char* path) { return result(unlinkat(backing, rel(path), 0)); }

static int on_mkdir(const char* path, mode_t mode) { return result(mkdirat(backing, rel(path), mode)); }

static int on_rmdir(const char* path) { return result(unlinkat(backing, rel(path), AT_REMOVEDIR)); }

static int on_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi != NULL) return result(ftruncate((int)fi->fh, size));
    char p[PATH_MAX];
    proc_path(path, p, sizeof p);
    return result(truncate(p, size));
}

static int on_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fchmod((int)fi->fh, mode));
    return result(fchmodat(backing, rel(path), mode, 0));
}

static int on_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    if (fi != NULL) return result(fchown((int)fi->fh, uid, gid));
    return result(fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int on_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (fi != NULL) return result(futimens((int)fi->fh, tv));
    return result(utimensat(backing, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int on_setxattr(const char* path, const char* name, const char* value, size_t size,
                       int flags) {
    char p[PATH_MAX];
    proc_path(path, p, sizeof p);
    return result(lsetxattr(p, name, value, size, flags));
}

static int on_getxattr(const char* path, const char* name, char* value, size_t size) {
    if (fail_getxattr && strncmp(name, "user.", 5) == 0) return -EIO;
    char p[PATH_MAX];
    proc_path(path, p, sizeof p);
    return result((int)lgetxattr(p, name, value, size));
}

static int on_listxattr(const char* path, char* list, size_t size) {
    if (fail_listxattr) return -EIO;
    char p[PATH_MAX];
    proc_path(path, p, sizeof p);
    return result((int)llistxattr(p, list, size));
}

static int on_removexattr(const char* path, const char* name) {
    char p[PATH_MAX];
    proc_path(path, p, sizeof p);
    return result(lremovexattr(p, name));
}

/* Not const: flock is there only when it is to fail, since the kernel
 * takes the locks itself for a file system that has none. */
static struct fuse_operations operations = {
    .init = on_init,
    .getattr = on_getattr,
    .readdir = on_readdir,
    .open = on_open,
    .create = on_create,
    .read = on_read,
    .write = on_write,
    .flush = on_flush,
    .release = on_release,
    .fsync = on_fsync,
    .fsyncdir = on_fsyncdir,
    .rename = on_rename,
    .unlink = on_unlink,
    .mkdir = on_mkdir,
    .rmdir = on_rmdir,
    .truncate = on_truncate,
    .chmod = on_chmod,
    .chown = on_chown,
    .utimens = on_utimens,
    .setxattr = on_setxattr,
    .getxattr = on_getxattr,
    .listxattr = on_listxattr,
    .removexattr = on_removexattr,
};

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: faulty_fs BACKING MOUNTPOINT\n");
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        perror(argv[1]);
        return 2;
    }
    const char* faults = getenv("FAULTY_FS_FAIL");
    if (faults != NULL) {
        fail_fsync = strstr(faults, "fsync") != NULL;
        fail_flush = strstr(faults, "flush") != NULL;
        fail_quota = strstr(faults, "quota") != NULL;
        lose_silently = strstr(faults, "lose") != NULL;
        fail_flock = strstr(faults, "flock") != NULL;
        slow_writes = strstr(faults, "slow") != NULL;
        fail_listxattr = strstr(faults, "listxattr") != NULL;
        fail_getxattr = strstr(faults, "getxattr") != NULL;
        fail_dirsync = strstr(faults, "dirsync") != NULL;
    }
    if (fail_flock) operations.flock = on_flock;
    /* Foreground, one thread; the kernel checks permissions as for any file
     * system, and other users may enter. */
    char* args[] = {argv[0], "-f", "-s", "-o", "default_permissions,allow_other,fsname=faulty",
                    argv[2], NULL};
    return fuse_main(6, args, &operations, NULL);
}
