#include "frame/temp_archive_path.h"

#include "frame/run_signals.h"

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
    set_crash_removable_path(kind_, grown_archive_ || text_.empty() ? nullptr : text_.c_str());
}
