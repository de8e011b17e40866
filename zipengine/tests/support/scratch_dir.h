// A private directory for a test's files, removed with everything in it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Each scratch_dir makes a unique directory under parent with mkdtemp, and its destructor removes
// the directory and everything in it, ignoring errors. Copying is deleted so that only one object
// ever removes a given directory.
class scratch_dir {
public:
    explicit scratch_dir(const char *parent = "/tmp") {
        std::string templ = std::string(parent) + "/zipengine-test-XXXXXX";
        if (!mkdtemp(templ.data())) ADD_FAILURE() << "mkdtemp in " << parent;
        path_ = templ;
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    // An empty name gives the directory itself.
    std::string path(const std::string &name = "") const {
        return name.empty() ? path_ : path_ + "/" + name;
    }
    // The contents are written in binary mode, so the bytes go out exactly as given. The full path
    // is returned so callers can use it directly.
    std::string write(const std::string &name, const std::string &contents) const {
        std::string full = path(name);
        std::ofstream(full, std::ios::binary) << contents;
        return full;
    }
    static std::string read(const std::string &full) {
        std::ifstream in(full, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};
