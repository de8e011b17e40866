/*
 * Runs single pieces on the pool and keeps them queued in submission order: submit hands each
 * piece over as urgent and appends it, take removes the oldest and blocks until it has run, and
 * destruction cancels and waits for whatever is still queued.
 */
#include "compress/deflate_pieces.h"

#include <libdeflate.h>

void deflate_piece::run(libdeflate_compressor *compressor) noexcept {
    if (compressor == nullptr) {
        outcome = state::no_compressor;
        return;
    }
    // A result of zero means the compressed piece did not fit in output_room.
    produced = libdeflate_deflate_compress(compressor, input.get() + offset, length, output.get(), output_room);
    if (produced == 0) {
        outcome = state::not_compressed;
        return;
    }
    if (find_end) {
        end = find_stream_end(output.get(), produced);
        if (!end) {
            outcome = state::not_joinable;
            return;
        }
    }
    outcome = state::done;
}

deflate_pipeline::deflate_pipeline(std::shared_ptr<deflate_workers> workers, size_t limit)
    : workers_(std::move(workers)), limit_(limit < 1 ? 1 : limit) {}

deflate_pipeline::~deflate_pipeline() {
    // Everything is cancelled before the first wait, so pieces not yet begun are skipped instead
    // of run one after another.
    for (const std::shared_ptr<deflate_piece> &piece : pieces_)
        piece->cancelled = true;
    for (const std::shared_ptr<deflate_piece> &piece : pieces_)
        workers_->wait(*piece);
}

void deflate_pipeline::submit(std::shared_ptr<deflate_piece> piece) {
    // Handed over first: a piece never handed over would be waited for in
    // vain; one handed over but not kept owns its buffers.
    workers_->submit(piece, true);
    pieces_.push_back(std::move(piece));
}

// Expects a queued piece: callers check empty() first.
std::shared_ptr<deflate_piece> deflate_pipeline::take() {
    std::shared_ptr<deflate_piece> piece = std::move(pieces_.front());
    pieces_.pop_front();
    workers_->wait(*piece);
    return piece;
}
