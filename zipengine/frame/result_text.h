// The run's messages as the caller gets them back: all of them when they
// fit, else their beginning, a line saying how much was left out, and their
// end. The end always survives, since that is where a run reports how it
// ended ("zip error: ...", "new zip file left as: ...").
#pragma once
#include <cstddef>
#include <cstdio>

// Reads the text of `stream` (from its start to its end) into `buffer`, at
// most `limit` bytes followed by a NUL, and returns the length. A text of up
// to `limit` bytes is copied whole. A longer one keeps its first and last
// lines, cut at line ends unless a line is too long for that, with the line
// "... N bytes of messages left out ..." between them. The stream is left
// positioned at its end.
size_t read_result_text(FILE *stream, char *buffer, size_t limit);
