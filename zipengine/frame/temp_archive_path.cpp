/*
 * Keeps the paths of a run's temporary archive files in step with the fixed buffers the crash
 * handler reads. temp_path_text holds one path of its crash_file kind and republishes it through
 * mirror on every change, publishing none for a grown archive or an empty text.
 * waiting_split_paths keeps finished splits by number and appends each temporary path to the crash
 * list, which is only emptied as a whole.
 */
#include "frame/temp_archive_path.h"

#include "frame/run_signals.h"

#include <unistd.h>

#include <utility>

temp_path_text::temp_path_text(temp_path_text &&other) noexcept
    : kind_(other.kind_), text_(std::move(other.text_)), grown_archive_(other.grown_archive_) {
    other.text_.clear();
    other.grown_archive_ = false;
}

// The path keeps its own kind: only the text moves.
temp_path_text &temp_path_text::operator=(temp_path_text &&other) noexcept {
    if (this != &other) {
        text_ = std::move(other.text_);
        grown_archive_ = other.grown_archive_;
        other.text_.clear();
        other.grown_archive_ = false;
        // Publishes the taken path under this object's own kind.
        mirror();
    }
    return *this;
}

void temp_path_text::set_temporary(std::string path) {
    text_ = std::move(path);
    grown_archive_ = false;
    mirror();
}

void temp_path_text::set_grown_archive(std::string path) {
    text_ = std::move(path);
    grown_archive_ = true;
    mirror();
}

void temp_path_text::clear() {
    text_.clear();
    grown_archive_ = false;
    mirror();
}

void temp_path_text::mirror() const {
    // set_grown_archive("a.zip") publishes NULL, so a crash leaves the user's archive alone.
    set_crash_removable_path(kind_, grown_archive_ || text_.empty() ? nullptr : text_.c_str());
}

waiting_split_paths::waiting_split_paths(waiting_split_paths &&other) noexcept : files_(std::move(other.files_)) {
    other.files_.clear();
}

// The crash list follows the list that is kept.
waiting_split_paths &waiting_split_paths::operator=(waiting_split_paths &&other) noexcept {
    if (this != &other) {
        files_ = std::move(other.files_);
        other.files_.clear();
        // Rebuilt whole, since the crash list can only be emptied at once.
        clear_crash_removable_splits();
        for (const auto &[number, file] : files_)
            add_crash_removable_split(file.temp_path.c_str());
    }
    return *this;
}

void waiting_split_paths::add(uint64_t split_number, split_file file) {
    add_crash_removable_split(file.temp_path.c_str());
    files_[split_number] = std::move(file);
}

void waiting_split_paths::moved(uint64_t split_number, std::string temp_path) {
    add_crash_removable_split(temp_path.c_str());
    // at() requires the split to have been added.
    files_.at(split_number).temp_path = std::move(temp_path);
}

void waiting_split_paths::clear() {
    files_.clear();
    clear_crash_removable_splits();
}

void waiting_split_paths::remove_files() {
    for (const auto &[number, file] : files_)
        unlink(file.temp_path.c_str());
    clear();
}
