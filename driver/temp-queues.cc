// Deletion lists of temporary and output files, and response files written
// for children.
#include "driver/temp-queues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/command-line.h"
#include "driver/driver-options.h"
#include "driver/exit.h"
#include "driver/main.h"
#include "driver/spec-interp.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/hash-table.h"
#include "support/temp-file.h"

queued_temp_file *&always_delete_queue = compilation.always_delete_queue;
queued_temp_file *&failure_delete_queue = compilation.failure_delete_queue;

namespace {

int response_file_counter;

// A lookup of the names on each list, so that queueing a name costs the
// same however many the list holds: a spec asking for tens of thousands of
// temporary names made the duplicate check, a walk of the whole list for
// every name, the bulk of the run.  The lists stay what the signal handler
// walks; the lookup is made on first use and rebuilt whenever the list is no
// longer the one it describes (a test resetting the compilation state).
struct queue_index {
  hash_set<string_key_traits> *names;
  queued_temp_file *head;
};
queue_index always_index, failure_index;

hash_set<string_key_traits> &names_on(queued_temp_file *list, queue_index &index) {
  if (index.names == nullptr) {
    index.names = new hash_set<string_key_traits>();
    index.head = nullptr;
  }
  if (index.head != list) {
    index.names->empty();
    for (queued_temp_file *file = list; file != nullptr; file = file->next)
      index.names->add(file->name);
    index.head = list;
  }
  return *index.names;
}

// The node is complete before it is linked in: the signal handler may walk
// the list at any moment.
void push_name(queued_temp_file **list, queue_index &index, const char *name) {
  hash_set<string_key_traits> &names = names_on(*list, index);
  if (names.contains(name))
    return;
  auto *node = static_cast<queued_temp_file *>(checked_malloc(sizeof(queued_temp_file)));
  node->name = checked_strdup(name);
  node->next = *list;
  *list = node;
  names.add(node->name);
  index.head = node;
}

void free_list(queued_temp_file *list) {
  while (list != nullptr) {
    queued_temp_file *next = list->next;
    free(const_cast<char *>(list->name));
    free(list);
    list = next;
  }
}

// *LIST is emptied: so is its lookup, before the names it holds are freed.
void forget_names(queued_temp_file **list, queue_index &index) {
  *list = nullptr;
  if (index.names != nullptr)
    index.names->empty();
  index.head = nullptr;
}

}  // namespace

void queue_temp_file(const char *name, bool delete_always, bool delete_on_failure) {
  if (delete_always)
    push_name(&always_delete_queue, always_index, name);
  if (delete_on_failure)
    push_name(&failure_delete_queue, failure_index, name);
}

char *create_queued_temp_file(const char *suffix, bool delete_always, bool delete_on_failure) {
  termination_signals_held held;
  char *name = create_temp_file(suffix);
  queue_temp_file(name, delete_always, delete_on_failure);
  return name;
}

void unqueue_temp_file(const char *name) {
  hash_set<string_key_traits> &names = names_on(always_delete_queue, always_index);
  if (!names.contains(name))
    return;
  for (queued_temp_file **link = &always_delete_queue; *link != nullptr; link = &(*link)->next)
    if (strcmp((*link)->name, name) == 0) {
      names.remove(name);
      *link = (*link)->next;
      always_index.head = always_delete_queue;
      return;
    }
}

// Deletes the files of *LIST, then empties it.  The nodes stay linked while
// the files go, so that a termination signal arriving meanwhile still finds
// every name; they are unlinked from the list before they are freed.
static void delete_queue(queued_temp_file **list, queue_index &index) {
  for (queued_temp_file *file = *list; file != nullptr; file = file->next)
    unlink_regular_file(file->name);
  queued_temp_file *nodes = *list;
  forget_names(list, index);
  free_list(nodes);
}

void remove_temp_files() { delete_queue(&always_delete_queue, always_index); }

void delete_failure_queue() { delete_queue(&failure_delete_queue, failure_index); }

void clear_failure_queue() {
  queued_temp_file *list = failure_delete_queue;
  forget_names(&failure_delete_queue, failure_index);
  free_list(list);
}

void open_response_file() {
  if (spec_args.response_file_open)
    fatal_error(UNKNOWN_LOCATION, "cannot open nested response file");
  spec_args.response_file_open = true;
}

void write_response_file() {
  if (!spec_args.response_file_open)
    fatal_error(UNKNOWN_LOCATION, "cannot close nonexistent response file");
  spec_args.response_file_open = false;
  if (spec_args.response_argv.empty())
    return;

  bool save_temps = save_temps_mode != 0;
  char *name;
  if (save_temps) {
    const char *base = dump_base;
    bool from_dump_dir = false;
    if (base == nullptr || *base == '\0') {
      base = dump_directory;
      from_dump_dir = true;
    }
    if (base == nullptr || *base == '\0') {
      base = "a";
      from_dump_dir = false;
    }
    char ending[32];
    snprintf(ending, sizeof ending, ".args.%d", response_file_counter++);
    const char *ext = from_dump_dir && dump_prefix_dash_added ? ending + 1 : ending;
    name = concat_strings(base, ext, nullptr);
  } else {
    name = create_queued_temp_file("", true, true);
  }

  // The arguments leave the vector for the file.
  std::vector<const char *> arguments;
  arguments.swap(spec_args.response_argv);
  arguments.push_back(nullptr);

  FILE *stream = fopen(name, "w");
  if (stream == nullptr)
    fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", name);
  if (write_argv_file(const_cast<char **>(arguments.data()), stream) != 0) {
    fclose(stream);
    fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", name);
  }
  if (fclose(stream) != 0)
    fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", name);

  push_arg(concat_strings("@", name, nullptr), false, false);
  free(name);
}
