// mavrole-files-provider: presents the published clips under a FUSE mount.
//   mavrole-files-provider [-f] MOUNTPOINT
// Without -f it detaches once the mount is in place, so whoever started it knows by its
// exit status whether the mount exists. Started by the helper for the program, it finds the
// program's secret on descriptor 3 (clips/secret.h) and shows it on every fetch.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clips/files_group.h"
#include "clips/secret.h"
#include "fetch.h"
#include "provider.h"

namespace {

int fail(const std::string &message) {
    fileprovider::log_error(message);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    // Taken before anything else can open descriptor 3.
    fileprovider::Fetch::use_secret(clips::take_secret());
    bool foreground = false;
    std::string mountpoint;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-f")
            foreground = true;
        else if (mountpoint.empty() && !a.empty() && a[0] != '-')
            mountpoint = a;
        else
            return fail("usage: mavrole-files-provider [-f] MOUNTPOINT");
    }
    if (mountpoint.empty()) return fail("usage: mavrole-files-provider [-f] MOUNTPOINT");

    struct stat st {};
    if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode))
        return fail(std::string("FUSE is not available: /dev/fuse: ") +
                    std::strerror(errno ? errno : ENODEV));
    auto container = clips::container();
    if (!container) return fail("no private folder at $XDG_RUNTIME_DIR/mavrole");
    auto cache = clips::content_cache();
    if (!cache) return fail("no private cache folder under $XDG_CACHE_HOME/mavrole");
    if (::mkdir(mountpoint.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + mountpoint + ": " + std::strerror(errno));

    auto extension = std::make_shared<fileprovider::Extension>(fileprovider::domain_identifier, container);
    auto contents = std::make_unique<fileprovider::ContentCache>(*cache, extension->socket_path());
    contents->clear();  // what an earlier run fetched has no chunk map any more
    fileprovider::Provider provider(extension, std::move(contents));
    return provider.run(mountpoint, foreground);
}
