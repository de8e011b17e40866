// One file's data deflated in pieces on the deflate workers: each piece is
// a complete raw deflate stream of its own (so it costs the window of the
// piece before it: with pieces of 1 MiB about 0.15% more output), joined
// into the entry's one stream in order (deflate_join.h). The pipeline holds
// at most its limit of pieces in flight, each with its input and its output
// room; whatever is in flight when it goes (a failure ends the run) is
// skipped or waited for, so no worker outlives the buffers it uses.
#pragma once
#include "compress/deflate_join.h"
#include "compress/deflate_workers.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

struct deflate_piece final : deflate_task {
    enum class state { waiting, done, no_compressor, not_compressed, not_joinable };

    std::shared_ptr<unsigned char[]> input;  // shared: the whole-file buffer, or its own
    size_t offset = 0;
    size_t length = 0;
    // Not known to be the file's last piece: its end is looked for, to
    // join what follows.
    bool find_end = true;
    std::unique_ptr<unsigned char[]> output;
    size_t output_room = 0;

    state outcome = state::waiting;
    size_t produced = 0;
    std::optional<deflate_stream_end> end;

    void run(libdeflate_compressor *compressor) noexcept override;
};

class deflate_pipeline {
public:
    deflate_pipeline(std::shared_ptr<deflate_workers> workers, size_t limit);
    ~deflate_pipeline();
    deflate_pipeline(const deflate_pipeline &) = delete;
    deflate_pipeline &operator=(const deflate_pipeline &) = delete;

    // Queues a piece, its output room already given.
    void submit(std::shared_ptr<deflate_piece> piece);
    bool full() const { return pieces_.size() >= limit_; }
    bool empty() const { return pieces_.empty(); }
    size_t size() const { return pieces_.size(); }
    // Waits for the oldest piece and takes it out.
    std::shared_ptr<deflate_piece> take();

private:
    std::shared_ptr<deflate_workers> workers_;
    size_t limit_;
    std::deque<std::shared_ptr<deflate_piece>> pieces_;
};
