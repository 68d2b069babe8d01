// Files the host writes: a drawing or a copy replaces its file whole, so a
// host killed or a disk filled in the middle leaves the old file or the new
// one, never a cut one.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/core.h"

namespace {

// The work file of `target` written by process `pid`: beside the target, so
// the rename stays within one file system.
std::string WorkName(const std::string& target, long pid) { return target + "." + std::to_string(pid) + ".tmp"; }

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the work files of `target` that processes no longer running left
// (a host killed while it saved). A live process's file stays.
void SweepDeadWork(const std::string& target) {
  const std::string dir = Directory(target);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= base.size() + 5 || name.compare(0, base.size() + 1, base + ".") != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    const std::string digits = name.substr(base.size() + 1, name.size() - base.size() - 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;  // still running
    unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

bool Fail(std::string* why, int error) {
  if (why) *why = std::strerror(error);
  return false;
}

}  // namespace

void QdFaultPoint(const char* name) {
  const char* wanted = std::getenv("TAV_FAULT_POINT");
  if (wanted && name && std::strcmp(wanted, name) == 0) raise(SIGKILL);
}

bool QdReplaceFile(const std::string& path, const std::string& bytes, std::string* why) {
  // A symbolic link keeps pointing at the drawing: its target is replaced.
  std::string target = path;
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return Fail(why, errno);
    target = resolved;
    if (stat(target.c_str(), &st) != 0) return Fail(why, errno);
  }
  if (exists && !S_ISREG(st.st_mode)) return Fail(why, EISDIR);
  SweepDeadWork(target);
  const std::string work = WorkName(target, long(getpid()));
  const int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Fail(why, errno);
  int error = 0;
  // The new file keeps the old one's permissions.
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) error = errno;
  // Written in two halves, so that a test can stop the host between them.
  const auto writeAll = [&](size_t from, size_t to) {
    while (error == 0 && from < to) {
      const ssize_t n = write(fd, bytes.data() + from, to - from);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      else from += size_t(n);
    }
  };
  writeAll(0, bytes.size() / 2);
  if (error == 0) QdFaultPoint("host-save-half-written");
  writeAll(bytes.size() / 2, bytes.size());
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) QdFaultPoint("host-save-synced");
  if (error == 0 && rename(work.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(work.c_str());
    return Fail(why, error);
  }
  QdFaultPoint("host-save-renamed");
  // The new directory entry made durable too; the rename is done either way.
  const int dfd = open(Directory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)fsync(dfd);
    close(dfd);
  }
  return true;
}
