/*
 * Prints the driver's answers about itself, from the constants here and from the search paths,
 * multilib values and specs held elsewhere. Those must be set up before
 * answer_informational_options runs: it takes the first request that is set, prints the answer on
 * standard output and tells the caller by its result that one was given. The file and program
 * lookups return heap texts, which their printers free, and fall back to the name as asked when
 * nothing is found. The usage and version printers write to the stream they are given, while
 * print_configuration sends its lines through print_notice.
 */
#include "driver/info.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics/context.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver/command-line.h"
#include "driver/driver-options.h"
#include "driver/multilib.h"
#include "driver/search-paths.h"
#include "driver/specs.h"
#include "support/alloc.h"

// The text up to the first blank is the version that print_configuration compares with
// compiler_version_number, so the number must come first and be followed by a blank.
const char *const version_string = "16.2.0 20260807 (BRELT OS)";
// The trailing blank is part of the value: print_version and the driver version line put the next
// word directly after the tag.
const char *const package_tag = "(VELK) ";
const char *const target_triplet = "aarch64-brelt-linux-yorn";

namespace {

const char *const configure_line = VELK_CONFIGURE_LINE;

// NONE stands in only for a null VALUE; an empty VALUE prints an empty line.
void print_multi_value(FILE *out, const char *value, const char *none) {
  fprintf(out, "%s\n", value ? value : none);
}

} // namespace

// A set exec_prefix is printed alone. Otherwise the built-in directory is used with
// machine_version_suffix joined directly to it, which is why that directory ends in a slash.
void print_search_dirs(FILE *out) {
  fprintf(out, translate("install: %s%s\n"), exec_prefix ? exec_prefix : "/usr/lib/velk/",
          exec_prefix ? "" : machine_version_suffix);
  fprintf(out, translate("programs: %s\n"),
          build_search_path_var(&exec_search_path, "", false, false));
  fprintf(out, translate("libraries: %s\n"),
          build_search_path_var(&startfile_search_path, "", false, true));
}

// A library that is not found is printed back as given, so the output is one line either way and a
// caller can tell a miss by the unchanged name. Freeing the null result of a miss is harmless.
void print_file_name(FILE *out, const char *name) {
  char *found = find_startfile(name);
  fprintf(out, "%s\n", found ? found : name);
  free(found);
}

// Only the exact name "ld" takes the linker suffix: with a suffix of ".bfd" it is looked up as
// "ld.bfd", while a request for "ld.bfd" itself is left alone.
void print_prog_name(FILE *out, const char *name) {
  char *with_suffix = nullptr;
  if (linker_name_suffix && strcmp(name, "ld") == 0)
    name = with_suffix = concat_strings(name, linker_name_suffix, nullptr);
  // The search accepts only executable files. On a miss NAME is printed, which may be the text in
  // with_suffix, so that text is freed only after the output.
  char *found = find_in_search_path(&exec_search_path, name, X_OK, false);
  fprintf(out, "%s\n", found ? found : name);
  free(found);
  free(with_suffix);
}

// Only one request is answered per run: with both print_search_dirs and print_prog_name set, the
// search directories are printed and the program name is ignored. Moving a test changes which
// answer wins.
bool answer_informational_options(const informational_request &request) {
  if (request.print_search_dirs) {
    print_search_dirs(stdout);
    return true;
  }
  if (request.print_autofdo_version) {
    printf("%d\n", 3);
    return true;
  }
  // A null pointer means the option was not given; an empty name still counts as a request.
  if (request.print_file_name) {
    print_file_name(stdout, request.print_file_name);
    return true;
  }
  if (request.print_prog_name) {
    print_prog_name(stdout, request.print_prog_name);
    return true;
  }
  if (request.print_multi_lib) {
    print_multilib_info(stdout);
    return true;
  }
  if (request.print_multi_directory) {
    print_multi_value(stdout, multilib_dir, ".");
    return true;
  }
  if (request.print_multiarch) {
    print_multi_value(stdout, multiarch_dir, "");
    return true;
  }
  // Without a system root nothing is printed, not even an empty line, yet the request counts as
  // answered. The suffix is joined without a separator, so "/sys" and "/v8" give "/sys/v8".
  if (request.print_sysroot) {
    if (target_system_root) {
      if (target_sysroot_suffix)
        printf("%s%s\n", target_system_root, target_sysroot_suffix);
      else
        printf("%s\n", target_system_root);
    }
    return true;
  }
  if (request.print_multi_os_directory) {
    print_multi_value(stdout, multilib_os_dir, ".");
    return true;
  }
  // The spec text is tested, not its result: an empty spec is fatal, while a spec that produced no
  // value prints an empty line. The spec pointer itself must not be null.
  if (request.print_sysroot_headers_suffix) {
    if (*sysroot_hdrs_suffix_spec == '\0')
      fatal_error(UNKNOWN_LOCATION, "not configured with sysroot headers suffix");
    print_multi_value(stdout, target_sysroot_hdrs_suffix, "");
    return true;
  }
  return false;
}

void print_help(FILE *out, bool verbose) {
  // The translated text serves as the format here and in the closing paragraph, so a translation
  // must keep the one %s.
  fprintf(out, translate("Usage: %s [options] file...\n"), program_name);
  fputs(translate("Options:\n"), out);
  fputs(translate("  -pass-exit-codes         Exit with highest error code from a phase.\n"), out);
  fputs(translate("  --help                   Display this information.\n"), out);
  fputs(translate("  --target-help            Display target specific command line options "
                  "(including assembler and linker options).\n"),
        out);
  fputs(translate("  --help={common|optimizers|params|target|warnings|[^]{joined|separate|"
                  "undocumented}}[,...].\n"),
        out);
  fputs(translate("                           Display specific types of command line "
                  "options.\n"),
        out);
  if (!verbose)
    fputs(translate("  (Use '-v --help' to display command line options of "
                    "sub-processes).\n"),
          out);
  // The table holds the untranslated texts, and each is looked up when it is printed. An entry is
  // one whole message, so an option whose description runs over several lines must stay a single
  // string to match its translation. The lines go through fputs, so a percent sign in them would
  // be printed as it stands.
  static const char *const rest[] = {
      "  --version                Display compiler version information.\n",
      "  -dumpspecs               Display all of the built in spec strings.\n",
      "  -dumpversion             Display the version of the compiler.\n",
      "  -dumpmachine             Display the compiler's target processor.\n",
      "  -foffload=<targets>      Specify offloading targets.\n",
      "  -print-search-dirs       Display the directories in the compiler's search path.\n",
      "  -print-libvelk-file-name  Display the name of the compiler's companion library.\n",
      "  -print-file-name=<lib>   Display the full path to library <lib>.\n",
      "  -print-prog-name=<prog>  Display the full path to compiler component <prog>.\n",
      "  -print-multiarch         Display the target's normalized YORN triplet, used as\n"
      "                           a component in the library path.\n",
      "  -print-multi-directory   Display the root directory for versions of libvelk.\n",
      "  -print-multi-lib         Display the mapping between command line options and\n"
      "                           multiple library search directories.\n",
      "  -print-multi-os-directory Display the relative path to OS libraries.\n",
      "  -print-sysroot           Display the target libraries directory.\n",
      "  -print-sysroot-headers-suffix Display the sysroot suffix used to find headers.\n",
      "  -Wa,<options>            Pass comma-separated <options> on to the assembler.\n",
      "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor.\n",
      "  -Wl,<options>            Pass comma-separated <options> on to the linker.\n",
      "  -Xassembler <arg>        Pass <arg> on to the assembler.\n",
      "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n",
      "  -Xlinker <arg>           Pass <arg> on to the linker.\n",
      "  -save-temps              Do not delete intermediate files.\n",
      "  -save-temps=<arg>        Do not delete intermediate files.\n",
      "  -no-canonical-prefixes   Do not canonicalize paths when building relative\n"
      "                           prefixes to other velk components.\n",
      "  -pipe                    Use pipes rather than intermediate files.\n",
      "  -time                    Time the execution of each subprocess.\n",
      "  -specs=<file>            Override built-in specs with the contents of <file>.\n",
      "  -std=<standard>          Assume that the input sources are for <standard>.\n",
      "  --sysroot=<directory>    Use <directory> as the root directory for headers\n"
      "                           and libraries.\n",
      "  -B <directory>           Add <directory> to the compiler's search paths.\n",
      "  -v                       Display the programs invoked by the compiler.\n",
      "  -###                     Like -v but options quoted and commands not executed.\n",
      "  -E                       Preprocess only; do not compile, assemble or link.\n",
      "  -S                       Compile only; do not assemble or link.\n",
      "  -c                       Compile and assemble, but do not link.\n",
      "  -o <file>                Place the output into <file>.\n",
      "  -pie                     Create a dynamically linked position independent\n"
      "                           executable.\n",
      "  -shared                  Create a shared library.\n",
      "  -x <language>            Specify the language of the following input files.\n"
      "                           Permissible languages include: c c++ assembler none\n"
      "                           'none' means revert to the default behavior of\n"
      "                           guessing the language based on the file's extension.\n",
  };
  for (const char *line : rest)
    fputs(translate(line), out);
  fprintf(out,
          translate("\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
                    " passed on to the various sub-processes invoked by %s.  In order to pass\n"
                    " other options on to these processes the -W<letter> options must be "
                    "used.\n"),
          program_name);
}

// The address is printed with a full stop directly after it, so bug_report_location should not end
// in one.
void print_bug_report_lines(FILE *out) {
  fputs(translate("\nFor bug reporting instructions, please see:\n"), out);
  fprintf(out, "%s.\n", bug_report_location);
}

void print_version(FILE *out) {
  fprintf(out, "%s %s%s\n", program_name, package_tag, version_string);
}

void print_configuration(FILE *out) {
  print_notice(out, "Target: %s\n", target_triplet);
  print_notice(out, "Configured with: %s\n", configure_line);
  print_notice(out, "Thread model: %s\n", "posix");
  // The three calls build one line, "Supported LTO compression algorithms: zlib zstd"; only the
  // last ends it.
  print_notice(out, "Supported LTO compression algorithms: zlib");
  print_notice(out, " zstd");
  print_notice(out, "\n");
  size_t first_word = strcspn(version_string, " ");
  if (compiler_version_number && strlen(compiler_version_number) == first_word &&
      strncmp(version_string, compiler_version_number, first_word) == 0)
    print_notice(out, "velk version %s %s\n", version_string, package_tag);
  else
    print_notice(out, "velk driver version %s %sexecuting velk version %s\n", version_string,
                 package_tag, compiler_version_number ? compiler_version_number : "");
}
