/*
 * Joins the password database's login name to the host name, leaving the host part empty if it
 * cannot be read.
 */
#include "tools/hvnkeys/user_host.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace hvntool {

std::string UserAtHost() {
    std::string user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) user = pw->pw_name;
    if (user.empty()) user = std::to_string(getuid());
    char host[HOST_NAME_MAX + 1] = "";
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    // POSIX does not promise a terminator when the name is truncated.
    host[HOST_NAME_MAX] = '\0';
    return user + "@" + host;
}

}  // namespace hvntool
