/*
 * Checks the spec list and the specs file reader by defining specs, directly or from small files
 * written to a scratch directory, and then looking up the resulting texts. The Specs fixture links
 * the built-in entries, makes sure there is a compiler table and gives each test an empty switch
 * table. The spec list, the compiler rows and the link command are program-wide and outlive a
 * test, so tests compare against counts taken beforehand and put back values that others depend
 * on. Fatal errors end the process, so they are provoked inside EXPECT_EXIT, whose child process
 * takes its changes with it.
 */
#include "driver/specs.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "driver/compilers.h"
#include "driver/switches.h"
#include "support/scratch.h"

namespace {

// Returns the current text itself, not a copy, or null when no entry has the name. Going through
// text_slot makes it work alike for built-in entries, whose text is in a variable, and for entries
// created at run time. The pointer may dangle once the spec is defined again.
const char *text_of(const char *name) {
  spec_entry *entry = lookup_spec(name, strlen(name));
  return entry ? *entry->text_slot : nullptr;
}

// Walks the whole list, so the result includes entries left by earlier tests; compare it only with
// an earlier count, not with builtin_spec_count.
int list_length() {
  int n = 0;
  for (spec_entry *e = spec_list; e; e = e->next)
    n++;
  return n;
}

// The built-in specs are loaded before every test, as prepare_specs does;
// every test uses spec names of its own, so the order of the tests does not
// matter.
class Specs : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // mkdtemp overwrites the end of the pattern with the name it chose, so the string must be
    // writable and is copied to directory only after the call.
    std::string pattern = scratch::pattern("specs_test");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  static void TearDownTestSuite() { scratch::remove_tree(directory); }
  void SetUp() override {
    load_builtin_specs();
    // Rows added by a test stay for the next one, because the table is copied only when there is
    // none yet.
    if (!compilers)
      copy_default_compilers();
    switches = switch_table{};
    // Allocates the first block of entries and zeroes the one at index 0, so that code scanning
    // for the terminator finds an empty command line.
    terminate_switch_table();
  }
  void TearDown() override {
    free(switches.entries);
    // Without this reset the next growth would pass the freed pointer to the reallocation.
    switches = switch_table{};
  }
  // Writes CONTENT to a fresh file of the test directory and returns its
  // name.
  static std::string write_file(const std::string &name, const std::string &content) {
    std::string path = directory + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a caller reads the file. Binary mode keeps carriage returns as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Shared by the whole suite: set before its first test, removed with its contents after the
  // last.
  static std::string directory;
};
std::string Specs::directory;

TEST_F(Specs, BuiltinListOrderEndsWithTheExtraEntry) {
  static const char *const first[] = {"asm", "asm_debug", "asm_debug_option", "asm_final"};
  spec_entry *e = spec_list;
  // Entries created by other tests come first; skip to the built-ins.
  while (e && strcmp(e->name, "asm") != 0)
    e = e->next;
  for (const char *name : first) {
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, name);
    e = e->next;
  }
  // Counts on from the four names checked above, so n is the position of e in the built-in part:
  // self_spec is at 44, the extra entry at 45, and the loop leaves n at 46.
  int n = 4;
  spec_entry *last = nullptr;
  for (; e; e = e->next, n++) {
    if (n == builtin_spec_count - 1)
      EXPECT_STREQ(e->name, "self_spec");
    last = e;
  }
  EXPECT_EQ(n, builtin_spec_count + 1);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "asm_cpu_spec");
  EXPECT_EQ(last->name_length, 12);
  EXPECT_FALSE(last->from_user);
  EXPECT_FALSE(last->owns_text);
  // Compares pointers, not characters: the entry must still hold the very text it started with.
  EXPECT_EQ(last->default_text, *last->text_slot);
}

TEST_F(Specs, LoadingTwiceChangesNothing) {
  // Copied into strings, so the comparisons after the second load look at characters and would
  // notice text added a second time.
  std::string link = link_spec;
  std::string libvelk = libvelk_spec;
  int n = list_length();
  load_builtin_specs();
  EXPECT_EQ(link, link_spec);
  EXPECT_EQ(libvelk, libvelk_spec);
  EXPECT_EQ(n, list_length());
  // A search backwards from position 0 can match only there, so this tests that the link text
  // starts with these options.
  EXPECT_EQ(link.rfind("%{!r:--build-id} %{!static|static-pie:--eh-frame-hdr} %{h*}", 0), 0u);
}

TEST_F(Specs, InterpreterVariablesAreTheEntriesTexts) {
  // These three compare addresses: a lookup must yield the same pointer that the interpreter reads
  // from the variable.
  EXPECT_EQ(text_of("link"), link_spec);
  EXPECT_EQ(text_of("libvelk"), libvelk_spec);
  EXPECT_EQ(text_of("trelc"), trelc_spec);
  EXPECT_STREQ(text_of("linker"), "linkwrap");
  EXPECT_STREQ(text_of("cross_compile"), "0");
  EXPECT_STREQ(text_of("link_libvelk"), "%D");
  EXPECT_STREQ(text_of("sysroot_spec"), "--sysroot=%R");
  // The default is checked apart from the current text, which loading may rewrite.
  EXPECT_STREQ(lookup_spec("libvelk", 7)->default_text, "-lvelk");
  EXPECT_EQ(lookup_spec("link", 3), nullptr); // the length is part of the name
}

// The texts of two definitions of one spec, made in this order, and the text expected after the
// second.
struct define_case {
  const char *first;
  const char *second;
  const char *result;
};

TEST_F(Specs, DefineReplacesOrAppends) {
  // Only the '+' is dropped, so the whitespace after it becomes the separator: "abc" and "+ def"
  // give "abc def". A lone "+" is followed by the null character, which is not whitespace, and
  // therefore replaces.
  const define_case cases[] = {
      {"abc", "+ def", "abc def"},
      {"abc", "+\tdef", "abc\tdef"},
      {"abc", "+\ndef", "abc\ndef"},
      {"abc", "+def", "+def"},
      {"abc", "xyz", "xyz"},
      {"abc", "+", "+"},
      {"", "+ x", " x"},
  };
  int i = 0;
  for (const define_case &c : cases) {
    std::string name = "define_case_" + std::to_string(i++);
    define_spec(name.c_str(), c.first, false);
    // Passes true where the first definition passed false, to show that from_user follows the
    // latest definition.
    define_spec(name.c_str(), c.second, true);
    EXPECT_STREQ(text_of(name.c_str()), c.result) << c.first << " then " << c.second;
    spec_entry *e = lookup_spec(name.c_str(), name.size());
    EXPECT_TRUE(e->from_user);
    EXPECT_TRUE(e->owns_text);
    // A run-time entry has no variable of its own; its slot must point into the entry itself.
    EXPECT_EQ(e->text_slot, &e->text);
  }
}

TEST_F(Specs, NewEntriesGoAtTheHead) {
  define_spec("head_test", "x", false);
  EXPECT_STREQ(spec_list->name, "head_test");
  EXPECT_EQ(spec_list->name_length, 9);
}

TEST_F(Specs, DefiningABuiltinWritesItsVariable) {
  define_spec("md_startfile_prefix_1", "/opt/lib/", false);
  EXPECT_STREQ(md_startfile_prefix_1_spec, "/opt/lib/");
  define_spec("md_startfile_prefix_1", "+ /opt/lib64/", false);
  EXPECT_STREQ(md_startfile_prefix_1_spec, "/opt/lib/ /opt/lib64/");
}

TEST_F(Specs, SetStaticSpecFindsTheEntryByItsVariable) {
  // Static because the entry keeps this pointer without copying it, and the list outlives the
  // test. Passing false for owns_text stops a later replacement from freeing the array.
  static char path[] = "/usr/lib/lto-run";
  set_static_spec(&lto_run_spec, path, false);
  EXPECT_EQ(text_of("lto_run"), path);
  EXPECT_FALSE(lookup_spec("lto_run", 7)->owns_text);
  EXPECT_STREQ(lookup_spec("lto_run", 7)->default_text, "");
}

TEST_F(Specs, SkipSpecBlanks) {
  struct skip_case {
    const char *text;
    size_t offset;
  };
  // In "\n\nx" both newlines are skipped, giving 2, but in "\n\n\nx" the skipping stops at 1,
  // which leaves an empty line to end an empty text. The last case does the same after a blank:
  // the newlines are at 1, 2 and 3, and the result is 2.
  const skip_case cases[] = {
      {"  \t x", 4},       {"\n\nx", 2},         {"\n\n\nx", 1},       {"# c\nx", 4},
      {"# c\n  # d\nx", 10}, {"# at the end", 12}, {"x", 0},             {"", 0},
      {" \n\n\n", 2},
  };
  for (const skip_case &c : cases)
    EXPECT_EQ(static_cast<size_t>(skip_spec_blanks(c.text) - c.text), c.offset) << c.text;
}

TEST_F(Specs, FileDefinesAppendsAndReplaces) {
  std::string path = write_file("define.specs", "*file_a:\nabc\n\n"
                                                "*file_a:\n+ def\n\n"
                                                "*file_b:\nfirst\n\n"
                                                "*file_b:\n+second\n\n"
                                                "*file_c:   text after blanks\n\n");
  read_specs_file(path.c_str(), false, true);
  EXPECT_STREQ(text_of("file_a"), "abc def");
  // No whitespace follows this '+', so the text replaces "first" and keeps its plus sign.
  EXPECT_STREQ(text_of("file_b"), "+second");
  EXPECT_STREQ(text_of("file_c"), "text after blanks");
  EXPECT_TRUE(lookup_spec("file_a", 6)->from_user);
}

// In the file text, "*T" stands for the spec under test and is given a name of its own before the
// file is written; "*U" only marks where the next entry begins.
struct text_case {
  const char *file;
  const char *text;
};

TEST_F(Specs, TextRules) {
  const text_case cases[] = {
      // A text goes on over single newlines and ends at an empty line.
      {"*T:\nline one\nline two\n\n*U:\nx\n", "line one\nline two"},
      // Backslash-newline joins; "#" removes the rest of its line.
      {"*T:\njoined \\\nline # gone\nkept\n\n", "joined line \nkept"},
      // The text may start on the name's line, after blanks.
      {"*T: \t same line\n\n", "same line"},
      // Comments and blank lines between the colon and the text are skipped.
      {"*T:\n# comment\n\n  text\n", "text"},
      // An empty line after the name gives an empty text.
      {"*T:\n\n\n*U:\nx\n\n", ""},
      // Carriage returns next to newlines vanish; others are newlines.
      {"*T:\r\nab\r\ncd\r\n\r\n", "ab\ncd"},
      {"*T:\rab\rcd\r\r", "ab\ncd"},
      {"*T:\n\rab\n\r\n", "ab"},
      // The text of the last entry may end with the file.
      {"*T:\nend of file\n", "end of file"},
      {"*T:\nno newline at the end", "no newline at the end"},
      // Blanks before the colon are not part of the name.
      {"*T \t:\nnamed\n\n", "named"},
  };
  int i = 0;
  for (const text_case &c : cases) {
    std::string name = "text_case_" + std::to_string(i);
    // The replacement loop searches from the start each time and still ends, because the inserted
    // "*text_case_0" has a small t and never matches "*T" again.
    std::string content = c.file;
    // Give every case its own spec name.
    for (size_t at; (at = content.find("*T")) != std::string::npos;)
      content.replace(at, 2, "*" + name);
    std::string path = write_file(name, content);
    read_specs_file(path.c_str(), false, false);
    EXPECT_STREQ(text_of(name.c_str()), c.text) << "case " << i;
    i++;
  }
}

TEST_F(Specs, CommentsAndEmptyLinesChangeNothing) {
  std::string link = link_command_spec;
  int n = list_length();
  int rows = n_compilers;
  std::string path =
      write_file("empty.specs", "# only comments\n\n\n\n   # and blanks\n\t\n\r\n\n\n");
  read_specs_file(path.c_str(), false, false);
  read_specs_file(write_file("nothing.specs", "").c_str(), false, false);
  EXPECT_EQ(n, list_length());
  EXPECT_EQ(rows, n_compilers);
  EXPECT_EQ(link, link_command_spec);
}

TEST_F(Specs, EntriesSeparatedByManyEmptyLines) {
  std::string path = write_file("gaps.specs", "*gap_a:\nA\n\n\n\n\n*gap_b:\nB\n\n\n\n");
  read_specs_file(path.c_str(), false, false);
  EXPECT_STREQ(text_of("gap_a"), "A");
  EXPECT_STREQ(text_of("gap_b"), "B");
}

TEST_F(Specs, CompilerRowsAndTheLinkCommand) {
  int rows = n_compilers;
  std::string saved_link = link_command_spec;
  std::string path = write_file("rows.specs", ".zq:\n@c\n\n"
                                              ".zr:\nzrcomp %i\n\n"
                                              "*link_command:\nmylink %o\n\n");
  read_specs_file(path.c_str(), false, false);
  // A name without '*' adds a compiler row, while "*link_command" only sets the variable: three
  // entries, two new rows.
  EXPECT_EQ(n_compilers, rows + 2);
  compiler_entry *row = find_compiler_for_suffix("x.zq", 4, nullptr);
  ASSERT_NE(row, nullptr);
  // The text of ".zq" is just "@c", so the lookup goes on to the row of that language and returns
  // it instead of the ".zq" row.
  EXPECT_STREQ(row->suffix, "@c");
  row = find_compiler_for_suffix("x.zr", 4, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->spec, "zrcomp %i");
  EXPECT_EQ(row->cpp_spec, nullptr);
  EXPECT_EQ(row->combinable, 0);
  EXPECT_EQ(row->needs_preprocessing, 0);
  // The table must stay terminated by an entry with a null suffix after rows are added.
  EXPECT_EQ(compilers[n_compilers].suffix, nullptr);
  EXPECT_STREQ(link_command_spec, "mylink %o");

  // A row of an empty name is also the link command.
  read_specs_file(write_file("empty-name.specs", ":\nother %o\n\n").c_str(), false, false);
  EXPECT_STREQ(compilers[n_compilers - 1].suffix, "");
  EXPECT_STREQ(compilers[n_compilers - 1].spec, "other %o");
  EXPECT_STREQ(link_command_spec, "other %o");

  // The link command is not in the spec list, so it is put back by reading a specs file, as it was
  // changed.
  read_specs_file(write_file("restore.specs", "*link_command:\n" + saved_link + "\n\n").c_str(),
                  false, false);
  // The row of an empty name matches every input: drop it again.
  n_compilers--;
  // With the count already lowered, the index is that of the dropped row. Its two texts are heap
  // texts from the reader and belong to nobody else; clearing the row makes it the terminator.
  free(const_cast<char *>(compilers[n_compilers].suffix));
  free(const_cast<char *>(compilers[n_compilers].spec));
  compilers[n_compilers] = compiler_entry{};
}

TEST_F(Specs, RenameMovesTheText) {
  std::string path = write_file("rename.specs", "*ren_old:\nold text\n\n"
                                                "%rename ren_old ren_new\n"
                                                "*ren_old:\n%(ren_new) more\n\n"
                                                "%rename\tren_new  ren_newer\n"
                                                "%rename ren_newer ren_newer\n");
  // The text moves from ren_old to ren_new and on to ren_newer. The first rename leaves ren_old
  // empty but present, so the file can define it again, and renaming ren_newer to itself is
  // accepted without effect.
  read_specs_file(path.c_str(), false, true);
  EXPECT_STREQ(text_of("ren_old"), "%(ren_new) more");
  EXPECT_STREQ(text_of("ren_new"), "");
  // Ownership moves with the text; if the emptied entry still claimed it, the next definition
  // would free a text it does not own.
  EXPECT_FALSE(lookup_spec("ren_new", 7)->owns_text);
  EXPECT_STREQ(text_of("ren_newer"), "old text");
  EXPECT_TRUE(lookup_spec("ren_newer", 9)->from_user);
}

TEST_F(Specs, RenameOfABuiltinLeavesItsVariableEmpty) {
  std::string saved = post_link_spec;
  define_spec("post_link", "strip %o", false);
  read_specs_file(write_file("rename-builtin.specs", "%rename post_link old_post_link\n").c_str(),
                  false, false);
  EXPECT_STREQ(post_link_spec, "");
  EXPECT_STREQ(text_of("old_post_link"), "strip %o");
  // Puts the old text back, since the variable is shared with the rest of the program.
  define_spec("post_link", saved.c_str(), false);
}

TEST_F(Specs, IncludeReadsAnotherFile) {
  std::string inner = write_file("inner.specs", "*inc_inner:\nfrom inside\n\n");
  std::string outer = write_file("outer.specs", "%include <" + inner + ">\n"
                                                "%include_noerr <no-such-file.specs>\n"
                                                "%include_noerr\t  <" + inner + ">\n"
                                                "*inc_outer:\nafter\n\n");
  // The missing file is passed over because of %include_noerr, and reading goes on after each
  // include, so inc_outer is still defined. The from_user flag reaches the included entries too.
  read_specs_file(outer.c_str(), false, true);
  EXPECT_STREQ(text_of("inc_inner"), "from inside");
  EXPECT_TRUE(lookup_spec("inc_inner", 9)->from_user);
  EXPECT_STREQ(text_of("inc_outer"), "after");
}

TEST_F(Specs, MainFileHasNoDirectives) {
  int rows = n_compilers;
  read_specs_file(write_file("main.specs", "%zmain:\nmaincomp %i\n\n").c_str(), true, false);
  // Must stop the test on failure: without the new row, index rows is the terminator and its texts
  // are null. In a file that is not the main one, this '%' line would be an unknown directive.
  ASSERT_EQ(n_compilers, rows + 1);
  EXPECT_STREQ(compilers[rows].suffix, "%zmain");
  EXPECT_STREQ(compilers[rows].spec, "maincomp %i");
}

// With the installation's specs file read instead of the built-in specs,
// only what the file defines exists: no extra entry, no rewritten runtime
// or link text.
[[noreturn]] void report_after_main_file(const std::string &path) {
  read_specs_file(path.c_str(), true, false);
  // In the threadsafe death-test style the child ran the test from its start
  // and made a file of its own.
  unlink(path.c_str());
  // Written to stderr because that is the stream EXPECT_EXIT matches. The last value is 1 only if
  // link_spec still points to its default text.
  fprintf(stderr, "asm_cpu_spec=%s libvelk=%s link_default=%d\n",
          lookup_spec("asm_cpu_spec", 12) ? "yes" : "no", text_of("libvelk"),
          lookup_spec("link", 4)->default_text == link_spec);
  exit(0);
}

TEST(InstallationSpecs, UsedExactlyAsTheFileGivesThem) {
  // The child starts the test program afresh: no built-in specs loaded yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A plain TEST is used because the fixture would load the built-in specs first, and asm_cpu_spec
  // would then be found.
  std::string pattern = scratch::pattern("main_specs");
  int fd = mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  static const char content[] = "*libvelk:\n-lvelk\n\n";
  ASSERT_EQ(write(fd, content, sizeof content - 1), static_cast<ssize_t>(sizeof content - 1));
  close(fd);
  EXPECT_EXIT(report_after_main_file(pattern), ::testing::ExitedWithCode(0),
              "^asm_cpu_spec=no libvelk=-lvelk link_default=1\n$");
  unlink(pattern.c_str());
}

TEST(SetStaticSpec, AVariableOfNoEntryIsAnInternalError) {
  static const char *not_a_spec = "x";
  // Exit status 4 through an initialised diagnostics context, an abort
  // without one; the message is the same.
  auto internal_error_status = [](int status) {
    return (WIFEXITED(status) && WEXITSTATUS(status) == 4) ||
           (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  };
  // Entries are found by the address of their variable, so the address of a local pointer matches
  // none, whatever its text.
  EXPECT_EXIT(set_static_spec(&not_a_spec, "y", false), internal_error_status,
              "internal compiler error: in set_static_spec");
}

// The message is a regular expression searched for in the error output, not a literal string.
struct malformed_case {
  const char *content;
  const char *message;
};

TEST_F(Specs, MalformedFilesAreFatal) {
  // Offsets count from the start of the file. In the second case "bar" begins at 7 and the missing
  // colon is noticed at 10. An unknown directive is reported at its '%', so the "%include" without
  // a file name gives 7. The ".{1,3}" in the later patterns leaves room for a quotation mark of
  // one to three bytes.
  const malformed_case cases[] = {
      {"foo\n", "specs file malformed after 3 characters"},
      {"*a:\nx\n\nbar\n", "specs file malformed after 10 characters"},
      {"*a:", "specs file malformed after 3 characters"},
      {"*a:   ", "specs file malformed after 6 characters"},
      {"*a: x", "specs file malformed after 4 characters"},
      {"%include foo\n", "specs %include syntax malformed after 9 characters"},
      {"%include <foo\n", "specs %include syntax malformed after 12 characters"},
      {"%include <foo> \n", "specs %include syntax malformed after 14 characters"},
      {"%include_noerr foo\n", "specs %include syntax malformed after 15 characters"},
      {"%rename a\n", "specs %rename syntax malformed after 9 characters"},
      {"%rename 1a b\n", "specs %rename syntax malformed after 8 characters"},
      {"%rename a 2b\n", "specs %rename syntax malformed after 10 characters"},
      {"%rename a b \n", "specs %rename syntax malformed after 11 characters"},
      {"%rename a b c\n", "specs %rename syntax malformed after 11 characters"},
      {"%bogus x\n", "specs unknown % command after 0 characters"},
      {"*a:\nx\n\n%include\n", "specs unknown % command after 7 characters"},
      {"%rename no_such_spec x\n", "specs no_such_spec spec was not found to be renamed"},
      {"*dup_a:\na\n\n*dup_b:\nb\n\n%rename dup_a dup_b\n",
       "attempt to rename spec .{1,3}dup_a.{1,3} to already defined spec .{1,3}dup_b"},
      {"%rename asm link_yornomp\n",
       "attempt to rename spec .{1,3}asm.{1,3} to already defined spec .{1,3}link_yornomp"},
      // The target exists even though a rename left its text empty.
      {"*dup_c:\nc\n\n%rename dup_c dup_d\n%rename dup_d dup_c\n",
       "attempt to rename spec .{1,3}dup_d.{1,3} to already defined spec .{1,3}dup_c"},
  };
  int i = 0;
  for (const malformed_case &c : cases) {
    std::string path = write_file("malformed" + std::to_string(i++), c.content);
    // Entries defined before the fault exist only in the child, so names such as dup_a never reach
    // the list of the other tests.
    EXPECT_EXIT(read_specs_file(path.c_str(), false, false), ::testing::ExitedWithCode(1),
                c.message)
        << c.content;
  }
}

TEST_F(Specs, IncludeCyclesAreFatal) {
  // Both paths are needed before either file is written, since each file names the other.
  std::string a = directory + "/cycle-a.specs";
  std::string b = directory + "/cycle-b.specs";
  write_file("cycle-a.specs", "%include <" + b + ">\n");
  write_file("cycle-b.specs", "*cycle_b:\nx\n\n%include <" + a + ">\n");
  EXPECT_EXIT(read_specs_file(a.c_str(), false, false), ::testing::ExitedWithCode(1),
              "specs file .{1,3}" + a + ".{1,3} includes itself");
  // The same file twice in a row is no cycle.
  std::string twice = write_file("twice.specs", "%include <" + directory + "/inner.specs>\n"
                                                 "%include <" + directory + "/inner.specs>\n");
  // May come after twice.specs because includes are opened only when the outer file is read.
  // Writing it here also keeps the test independent of the one that uses the same file name.
  write_file("inner.specs", "*inc_inner:\nfrom inside\n\n");
  read_specs_file(twice.c_str(), false, false);
  EXPECT_STREQ(text_of("inc_inner"), "from inside");
}

TEST_F(Specs, UnreadableFilesAreFatal) {
  EXPECT_EXIT(read_specs_file("/no/such/dir/specs", false, true), ::testing::ExitedWithCode(1),
              "cannot read spec file .{1,3}/no/such/dir/specs.{1,3}: No such file or directory");
  // A directory can exist and still not be read as a file, so this reaches a different error from
  // the missing path above.
  EXPECT_EXIT(read_specs_file(directory.c_str(), false, true), ::testing::ExitedWithCode(1),
              "cannot read spec file .*: Is a directory");
  std::string outer = write_file("include-missing.specs", "%include </no/such/inner.specs>\n");
  // Unlike %include_noerr, a plain %include of a missing file is fatal, and the message names the
  // inner file, not the one that includes it.
  EXPECT_EXIT(read_specs_file(outer.c_str(), false, true), ::testing::ExitedWithCode(1),
              "cannot read spec file .{1,3}/no/such/inner.specs.{1,3}: No such file or directory");
}

} // namespace
