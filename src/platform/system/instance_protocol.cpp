/*
 * Asks the kernel for a socket peer's user id; on failure `*uid` stays untouched.
 */
#include "platform/system/instance_protocol.h"

#include <sys/socket.h>

bool PeerUserId(int fd, uid_t* uid) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *uid = credentials.uid;
  return true;
}
