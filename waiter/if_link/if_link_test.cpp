// The event socket and the probe against the running kernel, in whatever
// network namespace the test runs in: nothing here creates or changes an
// interface. Cases that need privileges skip with the reason when they are
// missing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "if_link.hpp"
#include "if_link_walk.hpp"

namespace
{

int open_descriptors()
{
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent *entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

int receive_buffer(int fd)
{
  int size = 0;
  socklen_t length = sizeof size;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == -1) return -1;
  return size;
}

int rmem_max()
{
  std::ifstream in("/proc/sys/net/core/rmem_max");
  int value = -1;
  in >> value;
  return value;
}

// Runs body in a child and returns its exit code (or -1 if it died).
template <typename Body>
int in_child(Body body)
{
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid == -1 || waitpid(pid, &status, 0) == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Takes CAP_NET_ADMIN out of the effective and permitted sets.
bool drop_net_admin()
{
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  if (syscall(SYS_capget, &header, data) == -1) return false;
  data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
  data[CAP_TO_INDEX(CAP_NET_ADMIN)].permitted &= ~CAP_TO_MASK(CAP_NET_ADMIN);
  return syscall(SYS_capset, &header, data) == 0;
}

bool has_net_admin()
{
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[2];
  if (syscall(SYS_capget, &header, data) == -1) return false;
  return data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN);
}

TEST(LinkInit, GivesABoundNonBlockingCloseOnExecSocket)
{
  int fd = ravel_if_link_init(131072);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  struct sockaddr_nl address;
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length), 0);
  EXPECT_EQ(address.nl_family, AF_NETLINK);
  EXPECT_EQ(address.nl_groups, static_cast<unsigned>(RTMGRP_LINK));
  EXPECT_NE(address.nl_pid, 0u);  // the kernel gave it a port
  close(fd);
}

TEST(LinkInit, FailureGivesTheErrorOfTheSocketCall)
{
  int code = in_child([] {
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) == -1) return 2;
    errno = 0;
    if (ravel_if_link_init(131072) != -1 || errno != EMFILE) return 1;
    errno = 0;
    int index = -1;
    if (ravel_if_link_probe("lo", &index) != -1 || errno != EMFILE) return 1;
    return 0;
  });
  ASSERT_NE(code, 2) << "setrlimit refused";
  EXPECT_EQ(code, 0);
}

TEST(LinkInit, ReceiveBufferAboveTheLimitWhenPrivileged)
{
  if (!has_net_admin()) GTEST_SKIP() << "needs CAP_NET_ADMIN (run as root)";
  int limit = rmem_max();
  ASSERT_GT(limit, 0);
  int asked = limit < (1 << 28) ? limit + 65536 : limit;
  int fd = ravel_if_link_init(asked);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(receive_buffer(fd), 2 * asked);  // the kernel doubles what it is given
  close(fd);
}

TEST(LinkInit, FallsBackToTheLimitWithoutThePrivilege)
{
  if (!has_net_admin()) {
    // Already unprivileged: SO_RCVBUFFORCE is refused here as it would be
    // after a drop, so this is the same path.
    int fd = ravel_if_link_init(rmem_max() + 65536);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(receive_buffer(fd), 2 * rmem_max());
    close(fd);
    return;
  }
  int limit = rmem_max();
  ASSERT_GT(limit, 0);
  ASSERT_LT(limit, 1 << 28);
  int code = in_child([limit] {
    if (!drop_net_admin()) return 2;
    int fd = ravel_if_link_init(limit + 65536);
    if (fd == -1) return 1;
    return receive_buffer(fd) == 2 * limit ? 0 : 3;
  });
  ASSERT_NE(code, 2) << "could not drop CAP_NET_ADMIN";
  EXPECT_EQ(code, 0) << "1: no socket, 3: wrong buffer size";
}

TEST(LinkProbe, LoopbackIsUpWithItsIndex)
{
  int index = 0;
  int state = ravel_if_link_probe("lo", &index);
  ASSERT_NE(state, -1) << strerror(errno);
  EXPECT_EQ(state & (LINK_EXISTS | LINK_UP), static_cast<int>(LINK_EXISTS | LINK_UP));
  EXPECT_EQ(state & ~7, 0);
  EXPECT_EQ(index, static_cast<int>(if_nametoindex("lo")));
}

TEST(LinkProbe, AbsentNamesAndTooLongNames)
{
  int before = open_descriptors();
  int index = -1;
  errno = EDOM;
  EXPECT_EQ(ravel_if_link_probe("nosuchif0", &index), 0);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(index, 0);
  index = -1;
  EXPECT_EQ(ravel_if_link_probe("nosuchif0123456", &index), 0);  // 15 characters: a valid name
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ravel_if_link_probe("nosuchif01234567", &index), -1);  // 16
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(ravel_if_link_probe(std::string(4096, 'a').c_str(), &index), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_NE(ravel_if_link_probe("lo", &index), -1);
  EXPECT_EQ(open_descriptors(), before);
}

TEST(LinkRead, NothingQueuedIsZeroWithErrnoKept)
{
  int fd = ravel_if_link_init(131072);
  ASSERT_GE(fd, 0) << strerror(errno);
  watched_if records[] = {{"lo", 7}};
  errno = EDOM;
  EXPECT_EQ(ravel_if_link_read(fd, records, 1, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(records[0].state, 7u);
  close(fd);
}

TEST(LinkRead, BadDescriptorIsAnError)
{
  watched_if records[] = {{"lo", 7}};
  EXPECT_EQ(ravel_if_link_read(-1, records, 1, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EBADF);
}

// A link message that would set the record "lo" to 0, were it applied.
std::vector<unsigned char> delete_lo(size_t size)
{
  std::vector<unsigned char> datagram(size, 0);
  struct nlmsghdr header = {};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg)) + RTA_LENGTH(3);
  header.nlmsg_type = RTM_DELLINK;
  memcpy(datagram.data(), &header, sizeof header);
  struct rtattr name = {RTA_LENGTH(3), IFLA_IFNAME};
  memcpy(datagram.data() + NLMSG_SPACE(sizeof(struct ifinfomsg)), &name, sizeof name);
  memcpy(datagram.data() + NLMSG_SPACE(sizeof(struct ifinfomsg)) + RTA_LENGTH(0), "lo", 3);
  return datagram;
}

// Another netlink socket sends straight to the event socket's port. The
// kernel lets a sender with CAP_NET_ADMIN do this on NETLINK_ROUTE.
TEST(LinkRead, RefusesDatagramsNotFromTheKernel)
{
  int fd = ravel_if_link_init(131072);
  ASSERT_GE(fd, 0) << strerror(errno);
  struct sockaddr_nl target;
  socklen_t length = sizeof target;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr *>(&target), &length), 0);
  target.nl_groups = 0;
  int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  ASSERT_GE(sender, 0);
  struct sockaddr_nl own = {};
  own.nl_family = AF_NETLINK;
  ASSERT_EQ(bind(sender, reinterpret_cast<struct sockaddr *>(&own), sizeof own), 0);

  struct sent_case {
    char const *what;
    size_t size;
    int error;
  };
  sent_case const cases[] = {
      {"a well-formed link message from a user port", 64, EPROTO},
      // Read whole, not refused for its size, then refused for its sender.
      {"a datagram longer than 8192 bytes", 9000, EPROTO},
      {"a datagram longer than 64 KiB", 70000, EPROTO},
  };
  for (sent_case const &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> datagram = delete_lo(c.size);
    if (sendto(sender, datagram.data(), datagram.size(), 0,
               reinterpret_cast<struct sockaddr *>(&target), sizeof target) == -1) {
      int error = errno;
      close(sender);
      close(fd);
      if (error == EPERM) GTEST_SKIP() << "this kernel refuses user-to-user netlink unicast";
      FAIL() << "sendto: " << strerror(error);
    }
    watched_if records[] = {{"lo", 7}};
    errno = 0;
    EXPECT_EQ(ravel_if_link_read(fd, records, 1, nullptr, nullptr), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(records[0].state, 7u);
    errno = EDOM;
    EXPECT_EQ(ravel_if_link_read(fd, records, 1, nullptr, nullptr),
              0);  // the datagram was taken off the queue
    EXPECT_EQ(errno, EDOM);
  }
  close(sender);
  close(fd);
}

}  // namespace
