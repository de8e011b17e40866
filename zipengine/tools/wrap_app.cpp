// wrap_app: makes a wrapped orvane at build time, with the engine itself: a
// copy of the program with a ZIP archive appended that holds Tcl's and Tk's
// script libraries (under tcl8.6/ and tk8.6/) and the files of an
// application directory (at the archive root).
//
// The engine writes the archive from a staged copy of the tree, the archive
// is appended to a copy of the program, and a second engine run with -A
// makes its offsets count from the start of the file, as the mount reads
// them. The end record stays the file's last 22 bytes (no comment).
//
// The application directory's root holds orvane's start-up scripts; with
// none of them the wrapped program would open an empty window, so the tool
// warns (and still wraps).
//
// usage: wrap_app --exe orvane --app DIR --output FILE
//                 [--tcl-library DIR] [--tk-library DIR]
#include "engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct options {
    std::string exe, app, output;
    std::string tcl_library = "/usr/share/tcltk/tcl8.6";
    std::string tk_library = "/usr/share/tcltk/tk8.6";
};

[[noreturn]] void usage() {
    std::fputs("usage: wrap_app --exe orvane --app DIR --output FILE [--tcl-library DIR] [--tk-library DIR]\n"
               "Writes FILE: a copy of orvane with an archive appended that holds Tcl's and Tk's script\n"
               "libraries and the files of DIR at its root. At start-up orvane sources init_modules.tcl,\n"
               "orvaneCmds.tcl and spritz.tcl from that root, skipping a missing or failing one without a\n"
               "message; when DIR holds none of them, the program would open an empty window, and\n"
               "wrap_app warns.\n",
               stderr);
    std::exit(2);
}

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (i + 1 >= argc)
            usage();
        std::string value = argv[++i];
        if (word == "--exe") o.exe = value;
        else if (word == "--app") o.app = value;
        else if (word == "--output") o.output = value;
        else if (word == "--tcl-library") o.tcl_library = value;
        else if (word == "--tk-library") o.tk_library = value;
        else usage();
    }
    if (o.exe.empty() || o.app.empty() || o.output.empty())
        usage();
    return o;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A library script that names the library's installed directory (as
// Debian's tm.tcl names its module directory) names its place in the mount
// instead, so the wrapped program reads nothing of the installed copy.
void copy_script(const fs::path &from, const fs::path &to, const fs::path &library, const std::string &mount) {
    std::string text = read_file(from);
    for (const fs::path &installed : {fs::absolute(library), fs::canonical(library)})
        replace_all(text, installed.string(), mount);
    write_file(to, text);
}

// Copies a directory tree, following symbolic links (a link to a directory
// becomes a directory); dangling links are left out.
void copy_tree(const fs::path &from, const fs::path &to, const fs::path &library, const std::string &mount) {
    fs::create_directories(to);
    for (const fs::directory_entry &entry : fs::directory_iterator(from)) {
        std::error_code error;
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory(error)) {
            copy_tree(entry.path(), target, library, mount);
        } else if (entry.is_regular_file(error)) {
            if (!library.empty() && entry.path().extension() == ".tcl")
                copy_script(entry.path(), target, library, mount);
            else
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            // The entry's time is the installed file's, not the build's.
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        }
    }
}

// One engine run; its messages go to standard error when it fails.
void run_engine(const std::vector<std::string> &words) {
    std::vector<std::string> copy = words;
    std::vector<char *> vector;
    for (std::string &word : copy)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    int code = engine_main(static_cast<int>(copy.size()), vector.data());
    if (code != 0) {
        std::fputs(result_buffer, stderr);
        throw std::runtime_error("the engine ended with code " + std::to_string(code));
    }
}

// The archive of the staged tree, written by the engine from inside it.
void write_archive(const fs::path &tree, const fs::path &archive) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(tree))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> words = {"zip", "-r", "-q", archive.string()};
    words.insert(words.end(), names.begin(), names.end());
    const fs::path here = fs::current_path();
    fs::current_path(tree);
    try {
        run_engine(words);
    } catch (...) {
        fs::current_path(here);
        throw;
    }
    fs::current_path(here);
}

// The scripts orvane sources from its archive root at start-up, in order.
const char *const startup_scripts[] = {"init_modules.tcl", "orvaneCmds.tcl", "spritz.tcl"};

void warn_without_startup_scripts(const fs::path &app) {
    for (const char *script : startup_scripts) {
        std::error_code error;
        if (fs::is_regular_file(app / script, error))
            return;
    }
    std::fprintf(stderr,
                 "wrap_app: warning: %s holds none of the start-up scripts init_modules.tcl, orvaneCmds.tcl and "
                 "spritz.tcl: the wrapped program would open an empty window\n",
                 app.c_str());
}

void wrap(const options &o) {
    const fs::path output = fs::absolute(o.output);
    const fs::path partial = output.string() + ".partial";
    std::string work_template = (output.parent_path() / "wrap-XXXXXX").string();
    if (mkdtemp(work_template.data()) == nullptr)
        throw std::runtime_error("cannot make a work directory beside " + output.string());
    const fs::path work = work_template;
    try {
        const fs::path tree = work / "tree";
        copy_tree(o.tcl_library, tree / "tcl8.6", o.tcl_library, "/tcl8.6");
        copy_tree(o.tk_library, tree / "tk8.6", o.tk_library, "/tk8.6");
        copy_tree(o.app, tree, {}, {});
        const fs::path archive = work / "app.zip";
        write_archive(tree, archive);

        write_file(partial, read_file(o.exe) + read_file(archive));
        // -A: the offsets then count from the start of the program file.
        run_engine({"zip", "-A", "-q", partial.string()});
        fs::permissions(partial, fs::perms(0755));
        fs::rename(partial, output);
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        fs::remove_all(work, ignored);
        throw;
    }
    fs::remove_all(work);
    warn_without_startup_scripts(o.app);
}

}  // namespace

int main(int argc, char **argv) {
    try {
        wrap(parse(argc, argv));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "wrap_app: %s\n", failure.what());
        return 1;
    }
    return 0;
}
