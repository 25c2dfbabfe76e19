// Replacing a file both ways the bytes can go.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"

// Replaces "C:\settings.ini" of the drive beside it and then, as where its folder takes no new
// file, in place; `check` looks at the file after each.
template <class Check>
void ReplaceBothWays(const std::string& drive, Check check) {
    for (const bool refused : {false, true}) {
        const std::string bytes = refused ? "in place" : "replaced";
        SCOPED_TRACE(bytes);
        const auto files =
            plat::MakeFileSystem(drive, plat::HostRefusals{.temporary_file = refused});
        ASSERT_TRUE(files->ReplaceExisting("C:\\SETTINGS.INI", bytes));
        std::string out;
        EXPECT_TRUE(files->ReadAll("C:\\settings.ini", out));
        EXPECT_EQ(out, bytes);
        check();
    }
}
