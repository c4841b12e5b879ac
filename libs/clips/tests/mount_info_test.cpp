#include <gtest/gtest.h>

#include "clips/mount_info.h"

TEST(MountInfo, ReadsDevicePlaceAndTypeWithEscapesUndone) {
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/with\\040space rw,noatime master:1 - ext3 /dev/root rw\n"
        "41 36 0:52 / /run/user/0/mavrole/clipboard rw,nosuid shared:7 unbindable - fuse.mavrole mavrole rw\n"
        "garbage\n";
    const auto mounts = clips::parse_mountinfo(text);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].device, "98:0");
    EXPECT_EQ(mounts[0].point, "/mnt/with space");
    EXPECT_EQ(mounts[0].type, "ext3");
    EXPECT_EQ(mounts[1].device, "0:52");
    EXPECT_EQ(mounts[1].point, "/run/user/0/mavrole/clipboard");
    EXPECT_EQ(mounts[1].type, "fuse.mavrole");
}
