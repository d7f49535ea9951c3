// The event socket, the probe of one interface, and the read of the link
// events queued on the socket.
#include "if_link.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <skalibs/alloc.h>
}

// A datagram up to this size is read into a buffer on the stack; a longer
// one (a link message with many alternative names) into one from the heap.
static constexpr size_t if_link_datagram_stack = 8192;

// Closes fd on a failure path, keeping the errno of the call that failed.
static int if_link_close_failed(int fd)
{
  int failure = errno;
  close(fd);
  errno = failure;
  return -1;
}

int ravel_if_link_init(int kbufsize)
{
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd == -1) return -1;
  struct sockaddr_nl address;
  memset(&address, 0, sizeof address);
  address.nl_family = AF_NETLINK;
  address.nl_pid = 0;  // the kernel picks the port id
  address.nl_groups = RTMGRP_LINK;
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == -1) {
    return if_link_close_failed(fd);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kbufsize, sizeof kbufsize) == 0) return fd;
  // Without the privilege to pass the system's limit, take what it allows.
  if (errno == EPERM && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kbufsize, sizeof kbufsize) == 0) {
    return fd;
  }
  return if_link_close_failed(fd);
}

int ravel_if_link_join(int fd, unsigned families)
{
  static struct {
    unsigned family;
    int group;
  } const groups[] = {{ADDR_FAMILY_IPV4, RTNLGRP_IPV4_IFADDR},
                      {ADDR_FAMILY_IPV6, RTNLGRP_IPV6_IFADDR}};
  for (auto const &row : groups) {
    if (!(families & row.family)) continue;
    if (setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &row.group, sizeof row.group) == -1) {
      return -1;
    }
  }
  return 0;
}

int ravel_if_link_probe(char const *name, int *index)
{
  *index = 0;
  size_t length = strnlen(name, IFNAMSIZ);
  if (length == IFNAMSIZ) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int kept_errno = errno;
  struct ifreq request;
  memset(&request, 0, sizeof request);
  memcpy(request.ifr_name, name, length + 1);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd == -1) return -1;
  // The index first, then the flags, in the same request: a rename between
  // the two is queued on the event socket, which the caller reads after the
  // probes, so a mixed answer is corrected before it is used.
  bool present = ioctl(fd, SIOCGIFINDEX, &request) == 0;
  int found = request.ifr_ifindex;  // the flags share its storage
  present = present && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (!present) {
    if (errno != ENODEV) return if_link_close_failed(fd);
    close(fd);
    errno = kept_errno;  // an absent interface is no failure
    return 0;
  }
  close(fd);
  *index = found;
  return static_cast<int>(ravel_if_link_state(static_cast<unsigned short>(request.ifr_flags)));
}

// One receive from fd into size bytes at buffer, repeated when a signal
// interrupts it; the sender's address goes to *sender.
static ssize_t if_link_receive(int fd, void *buffer, size_t size, int flags,
                               struct sockaddr_nl *sender, int *message_flags)
{
  memset(sender, 0, sizeof *sender);
  struct iovec vector = {buffer, size};
  struct msghdr message;
  memset(&message, 0, sizeof message);
  message.msg_name = sender;
  message.msg_namelen = sizeof *sender;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  ssize_t received;
  do {
    received = recvmsg(fd, &message, flags | MSG_DONTWAIT);
  } while (received == -1 && errno == EINTR);
  *message_flags = message.msg_flags;
  return received;
}

// 0 when a receive gave a whole datagram from the kernel, else -1 with
// errno.
static ssize_t if_link_check_received(ssize_t received, int flags, struct sockaddr_nl const *sender)
{
  if (received == -1) return -1;
  if (received == 0) {
    errno = EPIPE;
  } else if (flags & MSG_TRUNC) {
    errno = EMSGSIZE;  // shorter than the peek said: cannot happen
  } else if (sender->nl_pid != 0) {
    errno = EPROTO;  // only the kernel speaks for link state
  } else {
    return 0;
  }
  return -1;
}

// A walk over one received datagram's bytes, with what it needs in context:
// its result, or -1 with errno.
using if_link_walker = ssize_t (*)(char const *datagram, size_t length, void *context);

// Reads the next datagram queued on fd, whole whatever its length, and gives
// it to walker, whose result goes to *walked: 1, or 0 with errno kept when
// nothing is queued, or -1 with errno (ENOBUFS: the kernel dropped events;
// or the walker's).
static int if_link_read_datagram(int fd, if_link_walker walker, void *context, ssize_t *walked)
{
  int kept_errno = errno;
  struct sockaddr_nl sender;
  int flags = 0;
  // A peek with MSG_TRUNC gives the datagram's whole length and leaves it
  // queued, so that it is then read into a buffer that holds it.
  ssize_t length = if_link_receive(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC, &sender, &flags);
  if (length == -1) {
    if (errno != EAGAIN) return -1;
    errno = kept_errno;
    return 0;
  }
  if (length == 0) {
    errno = EPIPE;
    return -1;
  }
  char on_stack[if_link_datagram_stack];
  char *datagram = on_stack;
  auto size = static_cast<size_t>(length);
  if (size > sizeof on_stack) {
    datagram = static_cast<char *>(alloc(size));
    if (!datagram) return -1;
  }
  ssize_t received = if_link_receive(fd, datagram, size, 0, &sender, &flags);
  ssize_t result = if_link_check_received(received, flags, &sender);
  if (result == 0) result = walker(datagram, static_cast<size_t>(received), context);
  if (datagram != on_stack) {
    int kept = errno;
    alloc_free(datagram);
    errno = kept;
  }
  if (result == -1) return -1;
  *walked = result;
  errno = kept_errno;
  return 1;
}

// What ravel_if_link_read's walk needs.
struct if_link_event_walk {
  watched_if *records;
  size_t count;
  ravel_if_link_reprobe const *reprobe;
  ravel_if_addr_follow *addresses;
};

static ssize_t if_link_walk_events(char const *datagram, size_t length, void *context)
{
  auto const *walk = static_cast<if_link_event_walk const *>(context);
  return ravel_if_link_walk(datagram, length, walk->records, walk->count, if_indextoname,
                            walk->reprobe, walk->addresses);
}

ssize_t ravel_if_link_read(int fd, watched_if *records, size_t count,
                           ravel_if_link_reprobe const *reprobe, ravel_if_addr_follow *addresses)
{
  if_link_event_walk walk = {records, count, reprobe, addresses};
  ssize_t walked = 0;
  return if_link_read_datagram(fd, if_link_walk_events, &walk, &walked);
}

int ravel_if_link_dump_request(int family)
{
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd == -1) return -1;
  struct {
    struct nlmsghdr header;
    struct ifaddrmsg body;
  } request;
  memset(&request, 0, sizeof request);
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = static_cast<unsigned char>(family);
  struct sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(fd, &request, sizeof request, 0, reinterpret_cast<struct sockaddr *>(&kernel),
                  sizeof kernel);
  } while (sent == -1 && errno == EINTR);
  if (sent == -1) return if_link_close_failed(fd);
  return fd;
}

// What ravel_if_link_read_dump's walk needs.
struct if_link_dump_walk {
  ravel_if_addr_follow *addresses;
  watched_if *records;
  size_t count;
};

static ssize_t if_link_walk_dump(char const *datagram, size_t length, void *context)
{
  auto const *walk = static_cast<if_link_dump_walk const *>(context);
  return ravel_if_addr_walk_dump(walk->addresses, datagram, length, walk->records, walk->count);
}

int ravel_if_link_read_dump(int fd, ravel_if_addr_follow *addresses, watched_if *records,
                            size_t count)
{
  if_link_dump_walk walk = {addresses, records, count};
  ssize_t walked = 0;
  int read = if_link_read_datagram(fd, if_link_walk_dump, &walk, &walked);
  return read == 1 ? static_cast<int>(walked) + 1 : read;
}
