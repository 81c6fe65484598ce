// A scratch directory for the DOS-service tests: made fresh under /tmp,
// current while the test runs, named by TMP, and removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include "platform/platform.h"
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

class ScratchDir : public ::testing::Test {
protected:
    // Sets (or with none, removes) a host environment variable and makes the
    // host environment both the one the program was given and the current
    // one, as if the program had been started with it.
    static void set_env(const char *name, const char *value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
        plat_environ = plat_environ_given = environ;
    }

    std::string dir, old_cwd, old_tmp;
    bool had_tmp = false;

    void SetUp() override {
        char tmpl[] = "/tmp/voskdos-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd = buf;
        if (const char *t = std::getenv("TMP")) { had_tmp = true; old_tmp = t; }
        set_env("TMP", dir.c_str());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    void TearDown() override {
        (void)!chdir(old_cwd.c_str());
        set_env("TMP", had_tmp ? old_tmp.c_str() : nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!std::system(cmd.c_str());
    }

    static void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
    }

    // A small shell-script program, executable.
    static void write_program(const std::string &path, const std::string &body) {
        write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
    }

    static std::string read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static bool exists(const std::string &path) {
        struct stat sb;
        return stat(path.c_str(), &sb) == 0;
    }

    // Names in a directory that start with prefix.
    static std::vector<std::string> names_with_prefix(const std::string &d, const std::string &prefix) {
        std::vector<std::string> out;
        if (DIR *dp = opendir(d.c_str())) {
            while (struct dirent *e = readdir(dp))
                if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
            closedir(dp);
        }
        return out;
    }
};
