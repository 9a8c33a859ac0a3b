/*
 * Turns response-file text into argument vectors and back, and replaces '@' arguments with the
 * contents of the files they name. expand_response_files reads a file whole, splits it with
 * split_into_argv and splices the result into a private copy of the vector, then looks at the same
 * place again so that nested files open up. write_argv_file is the inverse of the splitter, so a
 * change to the quoting or white space rules of one must be matched in the other. Vectors made
 * here are released with free_argv.
 */
#include "support/argv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

// Shared by the splitter and the writer, so what separates arguments when reading is also what
// gets escaped when writing. It does not depend on the locale.
bool is_argv_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *skip_space(const char *p) {
  while (is_argv_space(*p))
    ++p;
  return p;
}

// Characters that a backslash escapes inside double quotes.
bool escapable_in_double_quotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// Reads the whole of FILE_NAME; null when it cannot be opened, sized or read.
char *read_response_file(const char *file_name) {
  FILE *f = fopen(file_name, "r");
  if (f == nullptr)
    return nullptr;
  long size;
  // The size comes from seeking to the end, so a file that cannot seek, such as a pipe, gives
  // null.
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  char *buffer = static_cast<char *>(checked_malloc(static_cast<size_t>(size) + 1));
  size_t length = fread(buffer, 1, static_cast<size_t>(size), f);
  // A short read without an error is accepted, and the text then ends at the bytes actually read.
  if (length < static_cast<size_t>(size) && ferror(f)) {
    free(buffer);
    fclose(f);
    return nullptr;
  }
  buffer[length] = '\0';
  fclose(f);
  return buffer;
}

} // namespace

void expand_response_files(int *argcp, char ***argvp) {
  int budget = 2000;
  int argc = *argcp;
  char **argv = *argvp;
  char **original = argv;
  int i = 1;
  while (i < argc) {
    if (argv[i][0] != '@') {
      ++i;
      continue;
    }
    // Every '@' argument looked at is charged, even if its file is missing. A file that names
    // itself is expanded 1999 times and ends the process on the next look.
    if (--budget == 0) {
      fprintf(stderr, "%s: error: too many @-files encountered\n", argv[0]);
      fatal_exit();
    }
    const char *file_name = argv[i] + 1;
    struct stat st;
    if (stat(file_name, &st) < 0) {
      ++i;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      fprintf(stderr, "%s: error: @-file refers to a directory\n", argv[0]);
      fatal_exit();
    }
    char *text = read_response_file(file_name);
    if (text == nullptr) {
      ++i;
      continue;
    }
    char **inserted = split_into_argv(text);
    int n = count_argv(inserted);
    // Done once, before the first change: the free and realloc below need heap memory, which the
    // caller's vector may not be.
    if (argv == original)
      argv = duplicate_argv(argv);
    free(argv[i]);
    // The final + 1 matters when the file is empty: with n = 0 the old null at index argc must
    // survive until the move below.
    argv = static_cast<char **>(
        checked_realloc(argv, (static_cast<size_t>(argc) + static_cast<size_t>(n) + 1) * sizeof(char *)));
    // Move the arguments after i, and the null, to make room for n - 1 more.
    memmove(argv + i + n, argv + i + 1, static_cast<size_t>(argc - i) * sizeof(char *));
    memcpy(argv + i, inserted, static_cast<size_t>(n) * sizeof(char *));
    // With argc 4, i 2 and n 3, two pointers move from index 3 to 5 and argc becomes 6. With n = 0
    // the gap closes and argc drops by one.
    argc += n - 1;
    // Frees only the array, as its texts now belong to argv.
    free(inserted);
    free(text);
    // Look at index i again: the file may name further response files.
  }
  *argcp = argc;
  *argvp = argv;
}

char **split_into_argv(const char *input) {
  if (input == nullptr)
    return nullptr;
  size_t slots = 8;
  size_t argc = 0;
  char **argv = static_cast<char **>(checked_malloc(slots * sizeof(char *)));
  argv[0] = nullptr;
  // Quoting only ever removes characters, so no argument can outgrow the input.
  char *scratch = static_cast<char *>(checked_malloc(strlen(input) + 1));
  for (input = skip_space(input);;) {
    // Keeps one slot free for the null that follows each stored argument.
    if (argc >= slots - 1) {
      slots *= 2;
      argv = static_cast<char **>(checked_realloc(argv, slots * sizeof(char *)));
    }
    if (*input == '\0')
      break;
    bool single_quoted = false, double_quoted = false, escaped = false;
    char *out = scratch;
    for (; *input; ++input) {
      char c = *input;
      // Dropping an escaped line feed joins the lines. A backslash at the very end of unquoted
      // text sets the flag but has nothing to escape, so it disappears.
      if (escaped) {
        escaped = false;
        if (c != '\n')
          *out++ = c;
      } else if (is_argv_space(c) && !single_quoted && !double_quoted) {
        break;
      } else if (c == '\\' && !single_quoted &&
                 (!double_quoted || (input[1] != '\0' && escapable_in_double_quotes(input[1])))) {
        escaped = true;
      } else if (single_quoted) {
        if (c == '\'')
          single_quoted = false;
        else
          *out++ = c;
      } else if (double_quoted) {
        if (c == '"')
          double_quoted = false;
        else
          *out++ = c;
      } else if (c == '\'') {
        single_quoted = true;
      } else if (c == '"') {
        double_quoted = true;
      } else {
        *out++ = c;
      }
    }
    // Stored even when nothing was collected, which is how "" becomes an empty argument.
    argv[argc++] = copy_counted_string(scratch, static_cast<size_t>(out - scratch));
    argv[argc] = nullptr;
    input = skip_space(input);
  }
  free(scratch);
  return argv;
}

char **duplicate_argv(char **argv) {
  if (argv == nullptr)
    return nullptr;
  size_t argc = static_cast<size_t>(count_argv(argv));
  char **copy = static_cast<char **>(checked_malloc((argc + 1) * sizeof(char *)));
  for (size_t i = 0; i < argc; ++i)
    copy[i] = checked_strdup(argv[i]);
  copy[argc] = nullptr;
  return copy;
}

void free_argv(char **argv) {
  if (argv == nullptr)
    return;
  for (char **p = argv; *p; ++p)
    free(*p);
  free(argv);
}

int count_argv(char **argv) {
  int argc = 0;
  if (argv)
    while (argv[argc])
      ++argc;
  return argc;
}

int write_argv_file(char **argv, FILE *stream) {
  for (; *argv; ++argv) {
    const char *arg = *argv;
    if (*arg == '\0' && fputs("\"\"", stream) == EOF)
      return 1;
    for (; *arg; ++arg) {
      char c = *arg;
      if (c == '\n') {
        // A backslash before a line feed would join lines and lose it; inside
        // single quotes the line feed is kept.
        if (fputs("'\n'", stream) == EOF)
          return 1;
        continue;
      }
      // '$' and '`' need no backslash, because they have no special meaning outside double quotes.
      if ((is_argv_space(c) || c == '\'' || c == '"' || c == '\\') && fputc('\\', stream) == EOF)
        return 1;
      if (fputc(c, stream) == EOF)
        return 1;
    }
    if (fputc('\n', stream) == EOF)
      return 1;
  }
  return 0;
}
