/*
 * Drives the parser to the end of arg_vector, sending name words to handle_name_word with their
 * index and every option to handle_option.
 */
#include "options/option_loop.h"

#include <utility>

#include "frame/run_state.h"
#include "options/name_words.h"
#include "options/option_handlers.h"
#include "options/option_parser.h"
#include "options/option_table.h"

void parse_options() {
    parser_state &parser = run.options.parser;
    for (;;) {
        const uint64_t id = next_option(run.frame.arg_vector, parser);
        if (id == opt_end) return;
        if (id == opt_name_word) {
            handle_name_word(std::move(*parser.value), parser.word_index);
            continue;
        }
        // A moved-from optional stays engaged; the reset leaves parser.value empty.
        option_use use{id, std::move(parser.value), parser.negated};
        parser.value.reset();
        handle_option(use);
    }
}
