/*
 * Parses one command-line item per next_option call and keeps its place in parser_state between
 * calls. word_position records how the previous result ended: inside a group of short options (a
 * positive index), with its value in the next word, or inside a list. The next call first steps
 * past those words, rotating them in front of any skipped name words, and then reads on. Short and
 * long names are looked up in option_table, and the row's value_type decides where the value comes
 * from. Every error ends the run through engine_fail with code_parms.
 */
#include "options/option_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frame/run_frame.h"
#include "options/option_table.h"

namespace {

// "'name' (description)", or "'name'" for a row without a description.
std::string display_name(const char *name, const option_record &row) {
    // snprintf cuts text longer than the buffer and still terminates it.
    char text[256];
    if (row.description && *row.description)
        std::snprintf(text, sizeof text, "'%s' (%s)", name, row.description);
    else
        std::snprintf(text, sizeof text, "'%s'", name);
    return text;
}

// "option <display name><what>", e.g. " requires a value".
[[noreturn]] void fail_option(const char *what, const char *name, const option_record &row) {
    engine_fail(code_parms, format_message("option %s%s", display_name(name, row).c_str(), what));
}

// "long option '<name>'<what>".
[[noreturn]] void fail_long_name(std::string_view name, const char *what) {
    // The name may point into a word of the vector, never into message_text.
    engine_fail(code_parms,
                format_message("long option '%.*s'%s", static_cast<int>(name.size()), name.data(), what));
}

// Moves the n words that the last option used (at word_index) in front of
// the skipped name words, then steps past them.
void move_option_words(arg_words &vector, parser_state &ps, int n) {
    // For ["zip", "a.zip", "b", "-r"] with names from 1 and the option at 3, rotating one word
    // gives ["zip", "-r", "a.zip", "b"] and moves first_name_index to 2. The skipped names stay
    // one block, in order, right before word_index.
    if (ps.first_name_index >= 0 && ps.first_name_index < ps.word_index) {
        const auto begin = vector.begin();
        std::rotate(begin + ps.first_name_index, begin + ps.word_index, begin + ps.word_index + n);
        ps.first_name_index += n;
    }
    ps.word_index += n;
}

uint64_t return_option(parser_state &ps, int row, std::optional<std::string> value, bool negated) {
    // option_index is kept so that later list items can return this row's id.
    ps.option_index = row;
    ps.value = std::move(value);
    ps.negated = negated;
    return option_table[row].option_id;
}

uint64_t return_name(parser_state &ps, const std::string &word) {
    ps.value = std::string(word);
    return opt_name_word;
}

// One option of a group of short options, starting at word[at].
uint64_t parse_short_option(arg_words &vector, parser_state &ps, int at) {
    const char *word = vector[ps.word_index].c_str();
    const char c = word[at];
    int row = -1;
    // The first two-letter name matching word[at] and word[at + 1] ends the search; failing that,
    // the last one-letter row with this character wins. When the name is the word's last
    // character, word[at + 1] is the terminator, so no two-letter row can match.
    for (int i = 0; option_table[i].option_id != 0; ++i) {
        const char *s = option_table[i].short_name;
        if (s[0] == c && s[1] != '\0' && s[1] == word[at + 1] && s[2] == '\0') {
            row = i;  // a two-letter name always wins
            break;
        }
        if (s[0] == c && s[1] == '\0') row = i;
    }
    if (row < 0) engine_fail(code_parms, format_message("short option '%c' not supported", c));
    const option_record &opt = option_table[row];
    // last is the index of the name's final character, at least 1 because at is always 1 or more.
    int last = at + static_cast<int>(std::strlen(opt.short_name)) - 1;
    bool negated = false;
    // For a number option, a kept "-" is read as the sign.
    if (word[last + 1] == '-') {
        if (opt.negatable) {
            negated = true;
            ++last;
        } else if (opt.value_type == value_none) {
            fail_option(" not negatable", opt.short_name, opt);
        }
        // Otherwise the "-" is the option's value.
    }
    const char *rest = word + last + 1;
    const bool has_next = ps.word_index + 1 < ps.word_count;
    std::optional<std::string> value;
    switch (opt.value_type) {
    case value_none:
        // A positive word_position makes the next call resume this group at last + 1: "-rq"
        // returns r with position 1, then q at index 2.
        ps.word_position = last;
        break;
    case value_required:
    case value_list:
        // Text after the name, less one leading "=", is the value and ends the word; otherwise the
        // next word is taken, whatever it starts with.
        if (*rest) {
            value = std::string(rest + (*rest == '='));
            ps.word_position = position_next_word;
        } else if (has_next) {
            value = std::string(vector[ps.word_index + 1]);
            ps.word_position =
                opt.value_type == value_list ? position_list_opened : position_value_next_word;
        } else {
            fail_option(" requires a value", opt.short_name, opt);
        }
        break;
    case value_optional:
        if (*rest) {
            // "=" alone gives no value. The next word is taken only if it does not start with "-",
            // so a name word right after such an option is read as its value.
            if (!(rest[0] == '=' && rest[1] == '\0')) value = std::string(rest + (*rest == '='));
            ps.word_position = position_next_word;
        } else if (has_next && !vector[ps.word_index + 1].starts_with('-')) {
            value = std::string(vector[ps.word_index + 1]);
            ps.word_position = position_value_next_word;
        } else {
            ps.word_position = position_next_word;
        }
        break;
    case value_one_char:
        // Only the first character is the value; the group goes on at last + 2.
        if (!*rest) fail_option(" requires one character value", opt.short_name, opt);
        value = std::string(rest, 1);
        ps.word_position = last + 1;
        break;
    case value_number: {
        // n counts an optional sign, then digits, and a sign without digits fails. With the name
        // at index 1 and "12q" after it, n is 2, the value is "12" and word_position is 3, so the
        // next call parses "q" at index 4.
        int n = (*rest == '+' || *rest == '-') ? 1 : 0;
        const int sign = n;
        while (rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n == sign) fail_option(" requires number value", opt.short_name, opt);
        value = std::string(rest, static_cast<std::size_t>(n));
        ps.word_position = last + n;
        break;
    }
    default:
        break;
    }
    return return_option(ps, row, std::move(value), negated);
}

// A word of the form --name or --name=value.
uint64_t parse_long_option(arg_words &vector, parser_state &ps) {
    // The name ends at the first "="; a "-" just before the "=" or at the end negates the option.
    std::string_view text = std::string_view(vector[ps.word_index]).substr(2);
    std::optional<std::string_view> value_text;
    std::string_view name = text;
    if (auto eq = text.find('='); eq != std::string_view::npos) {
        name = text.substr(0, eq);
        value_text = text.substr(eq + 1);
    }
    bool negated = false;
    if (!name.empty() && name.back() == '-') {
        negated = true;
        name.remove_suffix(1);
    }
    int row = -1;
    // An exact long name wins at once. Otherwise the name must be a prefix of just one long name,
    // and a second prefix match fails as ambiguous. Rows without a long name are skipped.
    for (int i = 0; option_table[i].option_id != 0; ++i) {
        std::string_view long_name = option_table[i].long_name;
        if (long_name.empty()) continue;
        if (long_name == name) {
            row = i;
            break;
        }
        if (long_name.starts_with(name)) {
            if (row >= 0) fail_long_name(name, " ambiguous");
            row = i;
        }
    }
    if (row < 0) fail_long_name(name, " not supported");
    const option_record &opt = option_table[row];
    if (negated && !opt.negatable) fail_option(" not negatable", opt.long_name, opt);

    std::optional<std::string> value;
    // A long option always ends its word unless its value comes from the next word.
    ps.word_position = position_next_word;
    switch (opt.value_type) {
    case value_none:
        if (value_text) fail_option(" does not allow a value", opt.long_name, opt);
        break;
    // An optional value comes only after "="; the next word is never taken.
    case value_optional:
        if (value_text) value = std::string(*value_text);
        break;
    default:  // required, list, one char and number
        // An "=" with nothing after it gives an empty value, not the next word.
        if (value_text) {
            value = std::string(*value_text);
        } else if (ps.word_index + 1 < ps.word_count) {
            value = std::string(vector[ps.word_index + 1]);
            ps.word_position =
                opt.value_type == value_list ? position_list_opened : position_value_next_word;
        } else {
            fail_option(" requires a value", opt.long_name, opt);
        }
        break;
    }
    return return_option(ps, row, std::move(value), negated);
}

}  // namespace

uint64_t next_option(arg_words &vector, parser_state &ps) {
    // The per-call outputs are cleared first, so a result without a value leaves value empty.
    ps.value.reset();
    ps.negated = false;
    if (vector.empty()) {
        ps.word_count = 0;
        return opt_end;
    }
    ps.word_count = static_cast<int32_t>(vector.size());
    // A vector holding only the command word has nothing to parse.
    if (ps.word_count < 2) {
        ps.word_count = 1;
        return opt_end;
    }
    // word_index 0 marks the first call, and parsing starts after the command word.
    if (ps.word_index == 0) {
        ps.first_name_index = -1;
        ps.option_index = -1;
        ps.word_index = 1;
        ps.word_position = 0;
    } else if (ps.word_position == position_after_double_dash ||
               ps.word_position == position_name_phase) {
        // The name words are left: one per call, in order.
        if (++ps.word_index >= ps.word_count) return opt_end;
        return return_name(ps, vector[ps.word_index]);
    }

    for (;;) {
        bool in_list = false;
        const int position = ps.word_position;
        ps.word_position = 0;
        // Each branch first steps past the words the previous result used: one word when that word
        // is done, two for an option with its value in the next word. The list states mark that
        // the following words may be list items.
        if (position > 0) {
            if (vector[ps.word_index].c_str()[position + 1] != '\0') {
                return parse_short_option(vector, ps, position + 1);
            }
            move_option_words(vector, ps, 1);
        } else if (position == position_value_next_word) {
            move_option_words(vector, ps, 2);
        } else if (position == position_list_opened) {
            move_option_words(vector, ps, 2);
            in_list = true;
        } else if (position == position_list_item) {
            move_option_words(vector, ps, 1);
            in_list = true;
        } else if (position == position_next_word || position == position_list_ended) {
            move_option_words(vector, ps, 1);
        }

        // Out of words: any skipped names now follow the options, so the name phase starts at
        // first_name_index. Setting first_name_index to word_count leaves no skipped block, so
        // note_secret_word sees none.
        if (ps.word_index >= ps.word_count) {
            if (ps.first_name_index < 0) return opt_end;
            if (in_list) {
                // The list items must stay apart from the names that follow.
                ps.word_count = insert_into_arg_vector(vector, "@", ps.first_name_index);
                ++ps.first_name_index;
            }
            ps.word_index = ps.first_name_index;
            ps.first_name_index = ps.word_count;
            ps.word_position = position_name_phase;
            return return_name(ps, vector[ps.word_index]);
        }

        const std::string &word = vector[ps.word_index];
        // Inside a list, each word not starting with "-" is one more value of the same option,
        // returned under option_index's id. A lone "@" ends the list and is moved along with the
        // option words; a word starting with "-" ends the list and is parsed as an option.
        if (in_list && !word.starts_with('-')) {
            if (word == "@") {
                ps.word_position = position_list_ended;
                continue;
            }
            ps.value = std::string(word);
            ps.word_position = position_list_item;
            return option_table[ps.option_index].option_id;
        }
        // A word shorter than two characters or not starting with "-", a lone "-" included, is a
        // name. Only the first such index is kept, and the words after it are still scanned for
        // options.
        if (word.size() < 2 || word[0] != '-') {
            if (ps.first_name_index < 0) ps.first_name_index = ps.word_index;
            ++ps.word_index;
            continue;
        }
        if (word[1] != '-') return parse_short_option(vector, ps, 1);
        if (word.size() > 2) return parse_long_option(vector, ps);
        // "--": the names skipped so far come first, then "--" and every
        // later word, all as names.
        ps.word_position = position_after_double_dash;
        // Skipped names form one block right before "--", so walking on from first_name_index
        // returns them, then "--", then the rest.
        if (ps.first_name_index >= 0) ps.word_index = ps.first_name_index;
        return return_name(ps, vector[ps.word_index]);
    }
}

arg_words copy_arg_vector(const char *const *vector, int max_words) {
    arg_words copy;
    // A negative max_words or a NULL array gives an empty copy; otherwise copying also stops at
    // the first NULL entry, even below max_words.
    if (!vector || max_words < 0) return copy;
    for (int i = 0; (max_words == 0 || i < max_words) && vector[i]; ++i) copy.emplace_back(vector[i]);
    return copy;
}

int free_arg_vector(arg_words &vector) {
    const int n = static_cast<int>(vector.size());
    // Swapping with an empty vector releases its storage as well as its words, which clear alone
    // need not do.
    arg_words().swap(vector);
    return n;
}

int insert_into_arg_vector(arg_words &vector, const char *word, int position) {
    if (word) {
        // position is clamped to the vector: below 0 the word goes first, and past the end it is
        // appended.
        const auto at = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(vector.size())));
        vector.insert(vector.begin() + static_cast<ptrdiff_t>(at), std::string(word));
    }
    return static_cast<int>(vector.size());
}
