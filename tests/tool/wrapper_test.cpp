// The ./hvnkeys wrapper at the top of the checkout, run in a copy of its layout whose built tool
// is a script: when it runs the tool at once, and when it checks the build first.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/tool/tool_harness.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Quote;

// A worktree-style checkout: .git names its git directory by a relative path.
struct FakeCheckout {
    hvntest::TempDir dir;
    fs::file_time_type checked;  // the stamp's date after the last check

    FakeCheckout() {
        fs::copy_file(hvntest::SourcePath("hvnkeys"), dir.File("hvnkeys"));
        fs::create_directories(dir.path() / "build");
        fs::create_directories(dir.path() / "gitdir");
        hvntest::WriteFile(dir.File("build/hvnkeys"), "#!/bin/sh\nprintf '[%s]' \"$@\"\n");
        fs::permissions(dir.File("build/hvnkeys"), fs::perms::owner_all);
        hvntest::WriteFile(dir.File("build/libhvnKeys.so"), "");
        hvntest::WriteFile(dir.File(".git"), "gitdir: gitdir\n");
        hvntest::WriteFile(dir.File("gitdir/index"), "");
        hvntest::WriteFile(dir.File("gitdir/HEAD"), "ref: refs/heads/main\n");
    }
    std::string Stamp() const { return dir.File("build/.hvnkeys-checked"); }

    // Dates everything an hour back and the stamp after it, as a check long ago leaves them.
    void Settle() {
        checked = fs::file_time_type::clock::now() - std::chrono::minutes(30);
        for (const char* name : {"build/hvnkeys", "build/libhvnKeys.so", "gitdir/index", "gitdir/HEAD"})
            fs::last_write_time(dir.File(name), checked - std::chrono::minutes(30));
        fs::last_write_time(Stamp(), checked);
    }
    bool CheckedSinceSettle() const { return fs::last_write_time(Stamp()) != checked; }

    // No program on PATH: the wrapper gets only as far as its shell alone takes it.
    hvntest::CommandResult Run(const std::string& env = "") {
        return hvntest::Run("cd " + Quote(dir.path().string()) + " && env PATH=/nonexistent " + env +
                            " /bin/sh ./hvnkeys 'a b' c");
    }
};

TEST(ToolWrapper, RunsTheBuiltToolWithNoOtherProgramWhileNothingChanged) {
    FakeCheckout checkout;
    hvntest::CommandResult first = checkout.Run();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "[a b][c]");
    ASSERT_TRUE(fs::exists(checkout.Stamp()));

    checkout.Settle();
    hvntest::CommandResult again = checkout.Run();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "[a b][c]");
    EXPECT_FALSE(checkout.CheckedSinceSettle());
}

TEST(ToolWrapper, ChecksAgainAfterAGitChangeABuildOrWhenAsked) {
    struct Case {
        const char* touched;  // made newer than the stamp
        const char* env;
    } cases[] = {
        {"gitdir/index", ""},
        {"gitdir/HEAD", ""},
        {"build/hvnkeys", ""},
        {"build/libhvnKeys.so", ""},
        {nullptr, "HVNKEYS_REBUILD=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.touched ? c.touched : c.env);
        FakeCheckout checkout;
        ASSERT_EQ(checkout.Run().status, 0);
        checkout.Settle();
        if (c.touched)
            fs::last_write_time(checkout.dir.File(c.touched), checkout.checked + std::chrono::seconds(1));
        hvntest::CommandResult run = checkout.Run(c.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "[a b][c]");
        EXPECT_TRUE(checkout.CheckedSinceSettle());
        // The check leaves a stamp that the next run trusts.
        checkout.checked = fs::last_write_time(checkout.Stamp());
        EXPECT_EQ(checkout.Run().output, "[a b][c]");
        EXPECT_FALSE(checkout.CheckedSinceSettle());
    }
}

// The README's first command builds everything its install command installs: the wrapper's
// build names every target of cmake/install.cmake's install(TARGETS ...) lines.
TEST(ToolWrapper, ItsBuildMakesEverythingTheInstallInstalls) {
    FakeCheckout checkout;
    fs::remove(checkout.dir.File("build/hvnkeys"));
    fs::create_directories(checkout.dir.path() / "scripts");
    fs::create_directories(checkout.dir.path() / "stub");
    hvntest::WriteFile(checkout.dir.File("scripts/install-deps"), "#!/bin/sh\n");
    // cmake records what it was asked and builds a tool that prints its arguments.
    hvntest::WriteFile(checkout.dir.File("stub/cmake"),
                       "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/cmake.log\"\n"
                       "case \"$1\" in --build) printf '#!/bin/sh\\nprintf \"[%%s]\" \"$@\"\\n' > build/hvnkeys;"
                       " chmod +x build/hvnkeys ;; esac\n");
    for (const char* script : {"scripts/install-deps", "stub/cmake"})
        fs::permissions(checkout.dir.File(script), fs::perms::owner_all);
    hvntest::CommandResult run = hvntest::Run("cd " + Quote(checkout.dir.path().string()) + " && env PATH=" +
                                              Quote(checkout.dir.File("stub")) + ":/usr/bin:/bin /bin/sh ./hvnkeys x");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "[x]");
    std::string log = hvntest::ReadFile(checkout.dir.File("stub/cmake.log"));
    size_t build = log.find("--build ");
    ASSERT_NE(build, std::string::npos) << log;
    std::string built = log.substr(log.find("--target ", build) + 9);
    built = " " + built.substr(0, built.find('\n')) + " ";
    std::string install = hvntest::ReadFile(hvntest::SourcePath("cmake/install.cmake"));
    size_t targets = 0;
    for (size_t at = install.find("install(TARGETS "); at != std::string::npos; at = install.find("install(TARGETS ", at + 1)) {
        std::string rest = install.substr(at + 16, install.find_first_of("\n)", at) - at - 16);
        for (std::string word : tooltest::Fields(rest)) {
            if (word == "RUNTIME" || word == "LIBRARY" || word == "EXPORT" || word == "ARCHIVE") break;
            ++targets;
            EXPECT_NE(built.find(" " + word + " "), std::string::npos) << word << " is installed but not built by ./hvnkeys";
        }
    }
    EXPECT_GE(targets, 4u);
}

}  // namespace
