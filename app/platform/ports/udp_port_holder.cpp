#include "platform/ports/udp_port_holder.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

std::optional<std::string> read_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string user_name(unsigned uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

// The process of this user that has the socket open: its fds are readable as links
// "socket:[inode]". Other users' processes cannot be looked into and are passed over.
std::optional<int> process_with_socket(unsigned long inode) {
    DIR *proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    const uid_t me = ::getuid();
    std::optional<int> found;
    while (!found) {
        const dirent *entry = ::readdir(proc);
        if (!entry) break;
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        struct stat owner {};
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != me) continue;
        const std::string fds = base + "/fd";
        DIR *dir = ::opendir(fds.c_str());
        if (!dir) continue;
        while (const dirent *fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.') continue;
            char target[64];
            const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
                found = static_cast<int>(pid);
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::vector<PortSocket> sockets_on_port(std::string_view table, std::uint16_t port) {
    std::vector<PortSocket> out;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        char *end = nullptr;
        const unsigned long bound = std::strtoul(local.c_str() + colon + 1, &end, 16);
        if (*end != '\0' || bound != port) continue;
        PortSocket socket;
        socket.uid = static_cast<unsigned>(std::strtoul(uid.c_str(), &end, 10));
        if (*end != '\0') continue;
        socket.inode = std::strtoul(inode.c_str(), &end, 10);
        if (*end != '\0') continue;
        out.push_back(socket);
    }
    return out;
}

PortHolder udp_port_holder(std::uint16_t port) {
    PortHolder holder;
    std::vector<PortSocket> sockets;
    bool read = false;
    for (const char *path : {"/proc/net/udp", "/proc/net/udp6"}) {
        const auto table = read_file(path);
        if (!table) continue;
        read = true;
        for (const PortSocket &s : sockets_on_port(*table, port)) sockets.push_back(s);
    }
    if (!read) return holder;
    if (sockets.empty()) {
        holder.kind = PortHolder::Kind::nobody;
        return holder;
    }
    const PortSocket &socket = sockets.front();
    holder.uid = socket.uid;
    if (socket.uid != ::getuid()) {
        holder.kind = PortHolder::Kind::other_user;
        holder.user = user_name(socket.uid);
        return holder;
    }
    holder.kind = PortHolder::Kind::this_user;
    holder.pid = process_with_socket(socket.inode);
    if (holder.pid == ::getpid()) holder.kind = PortHolder::Kind::this_process;
    if (holder.pid) {
        std::string name = read_file("/proc/" + std::to_string(*holder.pid) + "/comm").value_or("");
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        holder.program = name;
    }
    return holder;
}

}  // namespace platform
