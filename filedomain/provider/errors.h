// The error codes the provider's logic answers with, as the file domain defines them;
// the FUSE glue turns them into errno values.
#pragma once

namespace fileprovider {

inline constexpr int no_such_item = -1005;
inline constexpr int server_unreachable = -1004;
inline constexpr int sync_anchor_expired = -1002;
inline constexpr int version_unavailable = -2009;
inline constexpr int user_cancelled = 3072;
inline constexpr int write_not_permitted = 513;

inline constexpr const char *root_container = "NSFileProviderRootContainerItemIdentifier";
inline constexpr const char *working_set_container = "NSFileProviderWorkingSetContainerItemIdentifier";
inline constexpr const char *trash_container = "NSFileProviderTrashContainerItemIdentifier";

}  // namespace fileprovider

#include <cerrno>

namespace fileprovider {

// The errno a file system call answers for one of the codes above (or an errno itself).
inline int errno_for(int code) {
    switch (code) {
    case 0: return 0;
    case no_such_item: return ENOENT;
    case server_unreachable: return EIO;
    case version_unavailable: return ESTALE;
    case sync_anchor_expired: return ESTALE;
    case user_cancelled: return EINTR;
    case write_not_permitted: return EROFS;
    default: return code > 0 ? code : EIO;
    }
}

}  // namespace fileprovider
