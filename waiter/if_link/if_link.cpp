// The event socket, the probe of one interface, and the read of one
// datagram of link events.
#include "if_link.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

// The size of the largest datagram taken whole; a longer one is refused.
constexpr size_t link_datagram_max = 8192;

// Closes fd on a failure path, keeping the errno of the call that failed.
int close_failed(int fd)
{
  int failure = errno;
  close(fd);
  errno = failure;
  return -1;
}

}  // namespace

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
    return close_failed(fd);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kbufsize, sizeof kbufsize) == 0) return fd;
  // Without the privilege to pass the system's limit, take what it allows.
  if (errno == EPERM && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kbufsize, sizeof kbufsize) == 0) {
    return fd;
  }
  return close_failed(fd);
}

int ravel_if_link_probe(char const *name)
{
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
  if (ioctl(fd, SIOCGIFFLAGS, &request) == -1) {
    if (errno != ENODEV) return close_failed(fd);
    close(fd);
    errno = kept_errno;  // an absent interface is no failure
    return 0;
  }
  close(fd);
  return static_cast<int>(ravel_if_link_state(static_cast<unsigned short>(request.ifr_flags)));
}

ssize_t ravel_if_link_read(int fd, watched_if *records, size_t count)
{
  alignas(struct nlmsghdr) char datagram[link_datagram_max];
  struct sockaddr_nl sender;
  memset(&sender, 0, sizeof sender);
  struct iovec vector = {datagram, sizeof datagram};
  struct msghdr message;
  memset(&message, 0, sizeof message);
  message.msg_name = &sender;
  message.msg_namelen = sizeof sender;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  int kept_errno = errno;
  ssize_t received;
  do {
    received = recvmsg(fd, &message, MSG_DONTWAIT);
  } while (received == -1 && errno == EINTR);
  if (received == -1) {
    if (errno != EAGAIN) return -1;
    errno = kept_errno;  // nothing queued
    return 0;
  }
  if (received == 0) {
    errno = EPIPE;
    return -1;
  }
  if (message.msg_flags & MSG_TRUNC) {
    errno = ENOBUFS;
    return -1;
  }
  if (sender.nl_pid != 0) {  // only the kernel speaks for link state
    errno = EPROTO;
    return -1;
  }
  return ravel_if_link_walk(datagram, static_cast<size_t>(received), records, count,
                            if_indextoname);
}
