/* Test fixture, preloaded into the wallet and every process it starts (LD_PRELOAD): appends a
 * line to the file named by STRAVINE_CONNECTION_LOG for every name looked up (getaddrinfo) and
 * every Internet socket connected to or sent to (connect, sendto), so a test sees at the socket
 * level where the program's requests go. Each line: "<process name> <what> <where>". */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void note(const char* what, const char* where) {
  const char* path = getenv("STRAVINE_CONNECTION_LOG");
  if (path == NULL) return;
  char name[32] = "?";
  int comm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (comm >= 0) {
    ssize_t n = read(comm, name, sizeof name - 1);
    name[n > 0 ? n : 0] = '\0';
    name[strcspn(name, "\n")] = '\0';
    close(comm);
  }
  char line[512];
  int length = snprintf(line, sizeof line, "%s %s %s\n", name, what, where);
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  /* One write per line with O_APPEND: lines of several processes do not interleave. */
  if (write(fd, line, (size_t)(length < (int)sizeof line ? length : (int)sizeof line - 1)) < 0) {
  }
  close(fd);
}

static void note_address(const char* what, const struct sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = "";
  char where[INET6_ADDRSTRLEN + 16];
  if (address == NULL) return;
  if (address->sa_family == AF_INET) {
    const struct sockaddr_in* in = (const struct sockaddr_in*)address;
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    snprintf(where, sizeof where, "%s:%u", host, ntohs(in->sin_port));
  } else if (address->sa_family == AF_INET6) {
    const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)address;
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    snprintf(where, sizeof where, "[%s]:%u", host, ntohs(in6->sin6_port));
  } else {
    return; /* Unix sockets: the display, D-Bus, WebKit's own processes */
  }
  note(what, where);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "connect");
  note_address("connect", address);
  return real(fd, address, length);
}

ssize_t sendto(int fd, const void* buffer, size_t size, int flags, const struct sockaddr* address, socklen_t length) {
  static ssize_t (*real)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "sendto");
  note_address("sendto", address);
  return real(fd, buffer, size, flags, address, length);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
  static int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "getaddrinfo");
  note("resolve", node != NULL ? node : "(none)");
  return real(node, service, hints, result);
}
