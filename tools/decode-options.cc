// decode-options: a test tool for the option machinery.  It decodes its
// words as a driver command line and prints one line per decoded record, or
// acts on the records, answers spelling suggestions and completions.
//
//   decode-options [MODE] [--] WORD...
//
// Modes:
//   (none)          print the records of WORD... (WORD 0 is the program name)
//   --dispatch      hand every option record to read_cmdline_option with a
//                   handler set whose driver handler prints "handled: TEXT"
//                   and whose wrong-language callback prints "passed on:
//                   TEXT"; exits with 1 when an error was reported
//   --keep-unknown  like --dispatch, with an unknown-option callback that
//                   keeps unknown options silently ("kept: WORD")
//   --suggest       print the suggestion for each WORD (an option text
//                   without its leading dash), or "none"
//   --completion    print the completions of each WORD, one per line
//   --store         like --dispatch, then print the variables that the
//                   options set: "NAME = VALUE" for every option variable of
//                   the rows given
//   --print-help INCLUDE EXCLUDE ANY LANG-MASK [--quiet] [--twice] [WORD...]
//                   store the options of WORD... silently, then print the
//                   option help of the group the flag masks select (numbers
//                   in C notation) for LANG-MASK, twice with --twice;
//                   --quiet sets the "-quiet" variable (descriptions in place
//                   of states); the width comes from COLUMNS or the terminal
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "options/common-handler.h"
#include "options/decode.h"
#include "options/dispatch.h"
#include "options/help.h"
#include "options/options.h"
#include "options/suggest.h"
#include "support/alloc.h"

namespace {

const char *index_name(uint64_t index) {
  if (index < option_table_size)
    return option_table[index].text();
  switch (index) {
  case OPTION_INDEX_UNKNOWN:
    return "<unknown>";
  case OPTION_INDEX_IGNORED:
    return "<ignored>";
  case OPTION_INDEX_REMOVED:
    return "<removed>";
  case OPTION_INDEX_PROGRAM_NAME:
    return "<program>";
  case OPTION_INDEX_INPUT_FILE:
    return "<input>";
  }
  return "<bad index>";
}

void print_errors(int errors) {
  static const struct {
    int bit;
    const char *name;
  } names[] = {{DECODE_ERR_DISABLED, "disabled"},     {DECODE_ERR_MISSING_ARG, "missing-arg"},
               {DECODE_ERR_WRONG_LANG, "wrong-lang"}, {DECODE_ERR_BAD_UINT, "bad-uint"},
               {DECODE_ERR_OUT_OF_RANGE, "out-of-range"}, {DECODE_ERR_BAD_ENUM, "bad-enum"},
               {DECODE_ERR_NEGATIVE, "negative"},     {DECODE_ERR_BAD_ENUM_SET, "bad-enum-set"}};
  bool any = false;
  for (const auto &n : names)
    if (errors & n.bit) {
      std::printf("%s%s", any ? "," : "", n.name);
      any = true;
    }
  if (!any)
    std::printf("none");
}

void print_record(const decoded_option &d) {
  std::printf("%s", index_name(d.option_index));
  std::printf(" arg=%s", d.argument ? d.argument : "(none)");
  std::printf(" value=%" PRId64, d.value);
  if (d.mask)
    std::printf(" mask=0x%" PRIx64, d.mask);
  std::printf(" errors=");
  print_errors(d.errors);
  std::printf(" parts=%u [", d.canonical_count);
  for (unsigned i = 0; i < d.canonical_count; i++)
    std::printf("%s%s", i ? "|" : "", d.canonical_parts[i] ? d.canonical_parts[i] : "(none)");
  std::printf("] text='%s'", d.command_line_text);
  if (d.warning_text)
    std::printf(" warns");
  std::printf("\n");
}

bool keep_unknown = false;

bool unknown_callback(const decoded_option *d) {
  if (keep_unknown) {
    std::printf("kept: %s\n", d->argument);
    return false;
  }
  return true;
}

void wrong_lang_callback(const decoded_option *d, uint32_t) {
  std::printf("passed on: %s\n", d->command_line_text);
}

bool driver_handler(options_struct *, options_struct *, const decoded_option *d, uint32_t,
                    diagnostics::message_kind, source_loc, const option_handler_set *,
                    diagnostics::context *, void (*)()) {
  std::printf("handled: %s\n", d->command_line_text);
  return true;
}

// Hands every option record to read_cmdline_option with WRONG_LANG and
// DRIVER_HANDLER, then the common and target handlers.
void dispatch_records(decoded_option *options, unsigned n,
                      void (*wrong_lang)(const decoded_option *, uint32_t),
                      option_handler_fn driver_handler_fn) {
  option_handler_set handlers = {unknown_callback, wrong_lang, nullptr, 3,
                                 {{driver_handler_fn, OPTF_DRIVER},
                                  {common_handle_option, OPTF_COMMON},
                                  {target_handle_option, OPTF_TARGET}}};
  for (unsigned i = 0; i < n; i++)
    if (options[i].option_index != OPTION_INDEX_PROGRAM_NAME &&
        options[i].option_index != OPTION_INDEX_INPUT_FILE)
      read_cmdline_option(&options[i], &handlers, diagnostics::global_dc);
}

void silent_wrong_lang(const decoded_option *, uint32_t) {}

bool silent_driver_handler(options_struct *, options_struct *, const decoded_option *, uint32_t,
                           diagnostics::message_kind, source_loc, const option_handler_set *,
                           diagnostics::context *, void (*)()) {
  return true;
}

// --print-help: the four masks, the switches, then the words to store.
int print_help_mode(int first, int argc, char **argv) {
  if (argc - first < 4) {
    std::fprintf(stderr, "decode-options: --print-help needs INCLUDE EXCLUDE ANY LANG-MASK\n");
    return 2;
  }
  uint32_t masks[4];
  for (int i = 0; i < 4; i++) {
    char *end;
    masks[i] = static_cast<uint32_t>(std::strtoul(argv[first + i], &end, 0));
    if (*end != '\0') {
      std::fprintf(stderr, "decode-options: not a number: %s\n", argv[first + i]);
      return 2;
    }
  }
  first += 4;
  bool twice = false;
  for (; first < argc; first++) {
    if (std::strcmp(argv[first], "--quiet") == 0)
      current_options.quiet_flag = 1;
    else if (std::strcmp(argv[first], "--twice") == 0)
      twice = true;
    else
      break;
  }
  if (first < argc && std::strcmp(argv[first], "--") == 0)
    first++;
  unsigned count = static_cast<unsigned>(argc - first + 1);
  std::vector<const char *> words = {"velk"};
  for (int i = first; i < argc; i++)
    words.push_back(argv[i]);
  words.push_back(nullptr);
  decoded_option *options;
  unsigned n;
  decode_cmdline_options(count, words.data(), &options, &n);
  dispatch_records(options, n, silent_wrong_lang, silent_driver_handler);
  std::free(options);
  for (int round = 0; round < (twice ? 2 : 1); round++)
    print_specific_help(masks[0], masks[1], masks[2], &current_options, masks[3]);
  std::fflush(stdout);
  return any_error_reported() ? 1 : 0;
}

void print_variable(size_t index) {
  const option_descriptor &o = option_table[index];
  const void *var = option_variable(&current_options, index);
  const void *set = option_variable(&explicit_options, index);
  if (!var)
    return;
  std::printf("%s = ", o.text());
  bool wide = (o.option_attributes & OPTA_HOST_WIDE_INT) || o.var_kind == VAR_SIZE;
  switch (o.var_kind) {
  case VAR_STRING:
    std::printf("'%s'", *static_cast<const char *const *>(var) ? *static_cast<const char *const *>(var)
                                                              : "(none)");
    break;
  case VAR_DEFERRED: {
    const deferred_option_vec *vec = *static_cast<deferred_option_vec *const *>(var);
    std::printf("[");
    for (size_t i = 0; vec && i < vec->count; i++)
      std::printf("%s%s:%s:%" PRId64, i ? " " : "", option_table[vec->items[i].option_index].text(),
                  vec->items[i].arg ? vec->items[i].arg : "(none)", vec->items[i].value);
    std::printf("]");
    break;
  }
  default:
    if (wide)
      std::printf("%" PRId64, *static_cast<const int64_t *>(var));
    else
      std::printf("%d", *static_cast<const int *>(var));
  }
  if (o.var_kind != VAR_STRING && o.var_kind != VAR_DEFERRED)
    std::printf(" (explicit %" PRId64 ")",
                wide ? *static_cast<const int64_t *>(set) : int64_t(*static_cast<const int *>(set)));
  std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
  program_name = "decode-options";
  // Records and messages interleave in the order they are made.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  obstack_init(&options_obstack);
  init_options_struct();
  diagnostics::global_dc->initialize();

  int first = 1;
  const char *mode = "";
  static const char *const modes[] = {"dispatch",   "keep-unknown", "suggest",
                                      "completion", "store",        "print-help"};
  if (first < argc && std::strncmp(argv[first], "--", 2) == 0)
    for (const char *m : modes)
      if (std::strcmp(argv[first] + 2, m) == 0) {
        mode = m;
        first++;
        break;
      }
  if (first < argc && std::strcmp(argv[first], "--") == 0)
    first++;

  if (std::strcmp(mode, "print-help") == 0) {
    int status = print_help_mode(first, argc, argv);
    diagnostics::global_dc->finish();
    return status;
  }

  if (std::strcmp(mode, "suggest") == 0 || std::strcmp(mode, "completion") == 0) {
    option_suggester suggester;
    for (int i = first; i < argc; i++) {
      if (mode[0] == 's') {
        const char *hint = suggest_option(&suggester, argv[i]);
        std::printf("%s\n", hint ? hint : "none");
      } else {
        string_vec completions = get_completions(&suggester, argv[i]);
        for (size_t j = 0; j < completions.count; j++)
          std::printf("%s\n", completions.items[j]);
        string_vec_free(&completions);
      }
    }
    string_vec_free(&suggester.candidates);
    return 0;
  }

  // The words to decode: a program name first.
  unsigned count = static_cast<unsigned>(argc - first + 1);
  const char **words = static_cast<const char **>(checked_malloc((count + 1) * sizeof(char *)));
  words[0] = "velk";
  for (int i = first; i < argc; i++)
    words[i - first + 1] = argv[i];
  words[count] = nullptr;
  decoded_option *options;
  unsigned n;
  decode_cmdline_options(count, words, &options, &n);

  if (mode[0] == '\0') {
    for (unsigned i = 0; i < n; i++)
      print_record(options[i]);
  } else {
    keep_unknown = std::strcmp(mode, "keep-unknown") == 0;
    dispatch_records(options, n, wrong_lang_callback, driver_handler);
    if (std::strcmp(mode, "store") == 0)
      for (unsigned i = 0; i < n; i++)
        if (options[i].option_index < option_table_size)
          print_variable(options[i].option_index);
  }
  std::free(options);
  std::free(words);
  int status = any_error_reported() ? 1 : 0;
  diagnostics::global_dc->finish();
  return status;
}
